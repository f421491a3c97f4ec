// SPDX-License-Identifier: BSD-3-Clause
#include "PeerProcess.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

// Starts a program in its own process group, tells whether it holds a listening port, and ends it.
// start sets pid_, on which listensOn, waitExit and the destructor depend; until then they find
// nothing to do. Ports are looked up in the kernel's socket tables under /proc, and listensOn then
// matches the socket's inode with the process's open descriptors. waitExit collects the exit
// status once and keeps it in exit_, and the destructor relies on it to know whether there is
// still anything to signal.
extern char** environ;

namespace ktx::sip_test {
namespace {

constexpr auto kPoll = std::chrono::milliseconds(10);

// The inode of the socket listening on port, in the tables of `net` (/proc/net, or a
// process's own /proc/<pid>/net for one in another namespace): on 127.0.0.1 only, or on any
// address, IPv4 or IPv6.
std::optional<std::string> listeningSocket(Transport transport, std::uint16_t port,
                                           const std::string& net = "/proc/net", bool loopbackOnly = true) {
  char wanted[32];
  std::snprintf(wanted, sizeof wanted, loopbackOnly ? "0100007F:%04X" : ":%04X", port);
  const std::string table = net + (transport == Transport::Udp ? "/udp" : "/tcp");
  // The IPv6 table's addresses are longer, so only the any-address match can find something there.
  for (const auto& file : {table, table + "6"}) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
      fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
      constexpr const char* kTcpListen = "0A";
      // The port is always four hex digits, so the last five characters are the colon and the
      // whole port.
      const bool portMatches =
          loopbackOnly ? local == wanted : local.size() > 5 && local.compare(local.size() - 5, 5, wanted) == 0;
      // UDP has no listening state, so a bound port is enough; for TCP, connections on the same
      // port have to be passed over.
      if (portMatches && (transport == Transport::Udp || state == kTcpListen)) return inode;
    }
  }
  return std::nullopt;
}

bool listening(Transport transport, std::uint16_t port) { return listeningSocket(transport, port).has_value(); }

}  // namespace

bool waitListening(Transport transport, std::uint16_t port, std::chrono::milliseconds timeout) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  // The port is looked up before the clock, so even a zero timeout gets one check.
  while (!listening(transport, port)) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(kPoll);
  }
  return true;
}

bool onPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  // An unset PATH yields no folders and so false. An empty entry leaves the bare program name,
  // looked up in the current folder.
  std::istringstream folders(path ? path : "");
  for (std::string folder; std::getline(folders, folder, ':');) {
    if (access((std::filesystem::path(folder) / program).c_str(), X_OK) == 0) return true;
  }
  return false;
}

PeerProcess::PeerProcess(const std::string& name, std::string netns)
    : folder_("ktx-" + name), netns_(std::move(netns)) {}

PeerProcess::~PeerProcess() {
  // The peer leads a process group of its own, so that what it forked goes with it.
  if (pid_ > 0 && !waitExit(std::chrono::milliseconds(0))) {
    // The negative number signals the whole group. A peer already reaped doesn't get here, as its
    // number may have passed to another process.
    kill(-pid_, SIGTERM);
    if (!waitExit(std::chrono::seconds(2))) {
      kill(-pid_, SIGKILL);
      // SIGKILL can't be caught, so this wait needs no bound; it reaps the peer so that no zombie
      // stays behind.
      waitpid(pid_, nullptr, 0);
    }
  }
}

void PeerProcess::start(const std::vector<std::string>& args) {
  std::vector<std::string> command;
  if (!netns_.empty()) command = {"ip", "netns", "exec", netns_};
  command.insert(command.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // argv points into command's strings, so command must be complete before this loop and outlive
  // the spawn.
  for (const auto& arg : command) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, (folder() / "output.log").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // The actions run in the order added: stdout must already be the log when stderr is made a copy
  // of it.
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  posix_spawn_file_actions_addchdir_np(&actions, folder().c_str());
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  // Group 0 means a new group numbered as the child's pid, which is what lets the destructor
  // signal -pid_.
  posix_spawnattr_setpgroup(&attributes, 0);
  const int err = posix_spawnp(&pid_, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  // The error comes back as the result. In a namespace it concerns ip itself; a missing peer
  // program shows up only as ip's exit status.
  if (err != 0) {
    // A failed spawn leaves pid_ unspecified, and the destructor must not signal such a number.
    pid_ = -1;
    throw std::runtime_error("cannot start " + command[0]);
  }
}

bool PeerProcess::listensOn(Transport transport, std::uint16_t port) const {
  if (pid_ <= 0) return false;
  // `ip netns exec` becomes the peer, so its pid's tables are those of the peer's namespace.
  const auto inode = netns_.empty() ? listeningSocket(transport, port)
                                    : listeningSocket(transport, port, "/proc/" + std::to_string(pid_) + "/net", false);
  if (!inode) return false;
  const std::string socket = "socket:[" + *inode + "]";
  std::error_code ignored;
  // If the process is gone, its folder can't be opened and the loop has no entries, so the answer
  // is false.
  for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid_) + "/fd", ignored)) {
    std::error_code unreadable;
    if (std::filesystem::read_symlink(fd.path(), unreadable).string() == socket) return true;
  }
  return false;
}

std::optional<int> PeerProcess::waitExit(std::chrono::milliseconds timeout) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  while (!exit_ && pid_ > 0) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      // A death by signal is reported as shells do: SIGTERM, 15, gives 143.
      exit_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      break;
    }
    if (std::chrono::steady_clock::now() > until) break;
    std::this_thread::sleep_for(kPoll);
  }
  return exit_;
}

std::string PeerProcess::tail(const std::string& file, std::size_t max_bytes) const {
  std::ifstream in(folder() / file);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A 10000-byte file with a limit of 6000 is cut to start at byte 4000, perhaps in mid-line. A
  // missing file gives an empty string.
  return text.size() > max_bytes ? text.substr(text.size() - max_bytes) : text;
}

}  // namespace ktx::sip_test
