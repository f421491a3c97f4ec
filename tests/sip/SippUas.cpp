#include "SippUas.h"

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
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

extern char** environ;

namespace ktx::sip_test {
namespace {

constexpr auto kPoll = std::chrono::milliseconds(10);
constexpr const char* kSippTimeout = "30s";  // sipp's own bound, should a test never finish the call

// A port the kernel just handed out for 127.0.0.1, free again for sipp.
std::uint16_t freePort(int type) {
  const int fd = socket(AF_INET, type, 0);
  if (fd < 0) throw std::runtime_error("no socket for a port");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    close(fd);
    throw std::runtime_error("no free port");
  }
  close(fd);
  return ntohs(address.sin_port);
}

// Whether something listens on 127.0.0.1:port, from the kernel's socket table.
bool listening(Transport transport, std::uint16_t port) {
  std::ifstream table(transport == Transport::Tcp ? "/proc/net/tcp" : "/proc/net/udp");
  char wanted[32];
  std::snprintf(wanted, sizeof wanted, "0100007F:%04X", port);
  std::string line;
  std::getline(table, line);
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    if (local == wanted && (transport == Transport::Udp || state == "0A")) return true;
  }
  return false;
}

std::string tail(const std::filesystem::path& file, std::size_t max_bytes) {
  std::ifstream in(file);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return text.size() > max_bytes ? text.substr(text.size() - max_bytes) : text;
}

std::filesystem::path scenarioFile(const std::string& scenario) {
  return std::filesystem::path(KTX_SIP_SCENARIOS) / scenario;
}

}  // namespace

bool SippUas::available() {
  const char* path = std::getenv("PATH");
  std::istringstream folders(path ? path : "");
  for (std::string folder; std::getline(folders, folder, ':');) {
    if (access((std::filesystem::path(folder) / "sipp").c_str(), X_OK) == 0) return true;
  }
  return false;
}

SippUas::SippUas(const std::string& scenario, Transport transport, int calls)
    : transport_(transport), port_(freePort(transport == Transport::Tcp ? SOCK_STREAM : SOCK_DGRAM)) {
  static std::atomic<int> made{0};
  folder_ = std::filesystem::temp_directory_path() /
            ("ktx-sipp-" + std::to_string(getpid()) + "-" + std::to_string(made++));
  std::filesystem::create_directories(folder_);
  const std::string mediaPort = std::to_string(freePort(SOCK_DGRAM));
  const std::vector<std::string> args{
      "sipp", "-sf", scenarioFile(scenario).string(), "-i", "127.0.0.1", "-p", std::to_string(port_),
      "-mi", "127.0.0.1", "-mp", mediaPort, "-rtp_echo", "-t", transport == Transport::Tcp ? "t1" : "u1",
      "-m", std::to_string(calls), "-nostdin", "-timeout", kSippTimeout, "-timeout_error",
      "-trace_msg", "-message_file", (folder_ / "messages.log").string(),
      "-trace_err", "-error_file", (folder_ / "errors.log").string()};
  std::vector<char*> argv;
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, (folder_ / "screen.log").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  posix_spawn_file_actions_addchdir_np(&actions, folder_.c_str());
  const int err = posix_spawnp(&pid_, "sipp", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (err != 0) throw std::runtime_error("cannot start sipp");
}

SippUas::~SippUas() {
  if (!exit_ && !waitExit(std::chrono::milliseconds(0))) {
    kill(pid_, SIGTERM);
    if (!waitExit(std::chrono::seconds(2))) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

bool SippUas::ready(std::chrono::milliseconds timeout) const {
  const auto until = std::chrono::steady_clock::now() + timeout;
  while (!listening(transport_, port_)) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(kPoll);
  }
  return true;
}

std::string SippUas::uri(const std::string& user) const {
  return "sip:" + user + "@127.0.0.1:" + std::to_string(port_);
}

std::optional<int> SippUas::waitExit(std::chrono::milliseconds timeout) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  while (!exit_) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      exit_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      break;
    }
    if (std::chrono::steady_clock::now() > until) break;
    std::this_thread::sleep_for(kPoll);
  }
  return exit_;
}

std::string SippUas::report() const {
  return "\n--- sipp messages ---\n" + tail(folder_ / "messages.log", 6000) + "\n--- sipp errors ---\n" +
         tail(folder_ / "errors.log", 2000) + "\n--- sipp screen ---\n" + tail(folder_ / "screen.log", 2000);
}

}  // namespace ktx::sip_test
