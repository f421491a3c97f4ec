// SPDX-License-Identifier: BSD-3-Clause
#include "TestNetwork.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <thread>

// Builds a throwaway network from Linux network namespaces, one for each host and one more holding
// a bridge as the LAN switch, by running ip and nft as child processes. The constructor names the
// namespaces, forks a janitor process and only then builds, so that a build that fails half way,
// or a test that is killed, is still cleaned up. The janitor blocks on a pipe whose write end the
// test process holds; its closing, by the destructor or by the process's death, starts the
// removal. A failed step throws with the command and what it printed.
extern char** environ;

namespace ktx::net_test {
namespace {

constexpr auto kStepTimeout = std::chrono::seconds(10);
// Longer than one step, since the janitor runs two commands for each namespace. After it the
// destructor stops waiting, but the janitor carries on by itself.
constexpr auto kJanitorTimeout = std::chrono::seconds(30);

struct HostPlan {
  Host host;
  const char* name;
  const char* lanAddress;   // on the LAN switch; null: not on it
  const char* lanAddress6;  // null: none
};

// The order must be that of Host's values: the constructor names the namespaces in this order and
// namespaceOf() indexes them by the enum's number.
constexpr std::array kHosts{
    HostPlan{Host::Board, "placa", Addresses::kBoard, Addresses::kBoard6},
    HostPlan{Host::Board2, "placa2", Addresses::kBoard2, nullptr},
    HostPlan{Host::Pbx, "pbx", Addresses::kPbx, Addresses::kPbx6},
    HostPlan{Host::Nat, "nat", Addresses::kNatOutside, nullptr},
    HostPlan{Host::Phone, "fone", nullptr, nullptr},
    HostPlan{Host::MultiHomed, "multi", Addresses::kMultiHomed, Addresses::kMultiHomed6},
};
// The switch's namespace is added after the hosts', so its index is their count.
constexpr std::size_t kSwitch = kHosts.size();

std::string joined(const std::vector<std::string>& args) {
  std::string text;
  for (const auto& arg : args) text += (text.empty() ? "" : " ") + arg;
  return text;
}

// Processes are killed in every namespace before the first is deleted, because a namespace lives
// on without its name while a process is in it. `spare` is the test process, which has itself
// entered one of them and must survive an ordinary teardown.
void removeNamespaces(const std::vector<std::string>& namespaces, pid_t spare) {
  for (const auto& name : namespaces) {
    std::string pids;
    runCommand({"ip", "netns", "pids", name}, kStepTimeout, &pids);
    std::istringstream list(pids);
    // If ip fails, its message is no number and the loop ends at once.
    for (pid_t pid = 0; list >> pid;)
      if (pid != spare && pid != getpid()) kill(pid, SIGKILL);
  }
  for (const auto& name : namespaces) runCommand({"ip", "netns", "del", name}, kStepTimeout);
}

}  // namespace

// Runs the command without a shell, found through PATH, and gathers stdout and stderr together.
// True only for an exit with status 0 within the timeout; `output` may be null.
bool runCommand(const std::vector<std::string>& args, std::chrono::milliseconds timeout, std::string* output) {
  int pipeFds[2];
  // Close-on-exec leaves the child only the copies made by dup2 below.
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return false;
  std::vector<char*> argv;
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
  pid_t pid = -1;
  const int err = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // With this copy left open, read() would never see the end of the child's output.
  close(pipeFds[1]);
  if (err != 0) {
    close(pipeFds[0]);
    if (output) *output = "cannot start " + args[0] + ": " + std::strerror(err);
    return false;
  }
  std::string said;
  const auto until = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Worked out anew on each pass, so a child that keeps printing cannot stretch the timeout.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd ready{pipeFds[0], POLLIN, 0};
    if (poll(&ready, 1, static_cast<int>(left.count())) <= 0) break;
    char chunk[4096];
    const auto got = read(pipeFds[0], chunk, sizeof chunk);
    if (got <= 0) break;
    said.append(chunk, static_cast<std::size_t>(got));
  }
  close(pipeFds[0]);
  int status = 0;
  bool exited = false;
  // The end of the output is not yet the exit, so the child is polled for within what is left of
  // the same deadline. If reading used it all up, this loop is skipped and the child is killed.
  while (std::chrono::steady_clock::now() < until) {
    if (waitpid(pid, &status, WNOHANG) == pid) {
      exited = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (!exited) {
    kill(pid, SIGKILL);
    // Reaps the killed child, which would otherwise stay a zombie.
    waitpid(pid, &status, 0);
    said += "\n(stopped after " + std::to_string(timeout.count()) + " ms)";
  }
  if (output) *output = said;
  return exited && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string TestNetwork::whyUnavailable() {
  // An empty answer means that the network can be made; main() tests for just that.
  if (geteuid() != 0) return "network namespaces need root (run as root, as CI does)";
  for (const char* tool : {"/usr/sbin/ip", "/usr/sbin/nft"})
    if (access(tool, X_OK) != 0) return std::string(tool) + " is missing (Debian iproute2 and nftables)";
  return {};
}

// The pid keeps test processes running side by side apart: process 1234 gets "ktx1234-placa". The
// list must be complete before startJanitor(), since the fork gives the janitor its own copy.
TestNetwork::TestNetwork() {
  const std::string run = "ktx" + std::to_string(getpid()) + "-";
  for (const auto& plan : kHosts) namespaces_.push_back(run + plan.name);
  namespaces_.push_back(run + "lan");
  startJanitor();
  build();
}

TestNetwork::~TestNetwork() {
  // The janitor removes it all once its pipe closes, whether here or at the process's death.
  close(janitorPipe_);
  // Waits so that the namespaces are normally gone when the destructor returns.
  const auto until = std::chrono::steady_clock::now() + kJanitorTimeout;
  while (waitpid(janitor_, nullptr, WNOHANG) != janitor_ && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

void TestNetwork::startJanitor() {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) throw std::runtime_error("no pipe for the network's janitor");
  const pid_t parent = getpid();
  janitor_ = fork();
  if (janitor_ < 0) throw std::runtime_error("no janitor for the network");
  if (janitor_ == 0) {
    // Out of the test's process group and deaf to its signals, so that it outlives a killed test.
    setsid();
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) ::signal(signal, SIG_IGN);
    // The janitor's own copy of the write end would keep its read() from ever ending.
    close(pipeFds[1]);
    char ignored;
    // Nothing is written to the pipe: read() returns 0 once the last write end is closed. Only an
    // interrupted read is tried again.
    while (read(pipeFds[0], &ignored, 1) != 0 && errno == EINTR) {
    }
    removeNamespaces(namespaces_, parent);
    // Skips the exit handlers and stdio buffers copied from the test process.
    _exit(0);
  }
  close(pipeFds[0]);
  // Programs started by the test must not inherit the write end, or one that outlived it would
  // hold the janitor back.
  fcntl(pipeFds[1], F_SETFD, FD_CLOEXEC);
  janitorPipe_ = pipeFds[1];
}

void TestNetwork::step(const std::vector<std::string>& args) const {
  std::string said;
  if (!runCommand(args, kStepTimeout, &said))
    throw std::runtime_error("the test network could not be made: '" + joined(args) + "' said: " + said);
}

void TestNetwork::build() {
  const std::string& lan = namespaces_[kSwitch];
  for (const auto& name : namespaces_) {
    step({"ip", "netns", "add", name});
    // A new namespace has its loopback down, and rtpengine's control port, for one, listens there.
    step({"ip", "-n", name, "link", "set", "lo", "up"});
  }
  step({"ip", "-n", lan, "link", "add", "br0", "type", "bridge"});
  step({"ip", "-n", lan, "link", "set", "br0", "up"});
  int plug = 0;
  for (const auto& plan : kHosts) {
    if (!plan.lanAddress) continue;
    const std::string& host = namespaceOf(plan.host);
    // Counts only the hosts on the LAN: the phone is skipped, so the router has p3 and the
    // multi-homed host p4.
    const std::string port = "p" + std::to_string(plug++);
    // Makes both ends of the cable at once, one on the switch and the other already inside the
    // host as eth0.
    step({"ip", "-n", lan, "link", "add", port, "type", "veth", "peer", "name", "eth0", "netns", host});
    step({"ip", "-n", lan, "link", "set", port, "master", "br0", "up"});
    step({"ip", "-n", host, "addr", "add", std::string(plan.lanAddress) + "/24", "dev", "eth0"});
    // With nodad the address is usable at once, without the wait for duplicate address detection.
    if (plan.lanAddress6)
      step({"ip", "-n", host, "addr", "add", std::string(plan.lanAddress6) + "/64", "dev", "eth0", "nodad"});
    // Must come before the default route, which the kernel refuses through a link that is down.
    step({"ip", "-n", host, "link", "set", "eth0", "up"});
    // The router is the LAN's way out, as at home or in an office.
    if (plan.host != Host::Nat && plan.host != Host::MultiHomed)
      step({"ip", "-n", host, "route", "add", "default", "via", Addresses::kNatOutside});
  }
  // The phone behind the router: its private network, and the router's masquerade to the LAN.
  const std::string& nat = namespaceOf(Host::Nat);
  const std::string& phone = namespaceOf(Host::Phone);
  // On the router eth0 is the LAN side and eth1 the phone's; the nft rules below rely on these
  // names.
  step({"ip", "-n", nat, "link", "add", "eth1", "type", "veth", "peer", "name", "eth0", "netns", phone});
  step({"ip", "-n", nat, "addr", "add", std::string(Addresses::kNatInside) + "/24", "dev", "eth1"});
  step({"ip", "-n", nat, "link", "set", "eth1", "up"});
  step({"ip", "-n", phone, "addr", "add", std::string(Addresses::kPhone) + "/24", "dev", "eth0"});
  step({"ip", "-n", phone, "link", "set", "eth0", "up"});
  step({"ip", "-n", phone, "route", "add", "default", "via", Addresses::kNatInside});
  // This setting belongs to the namespace, so the machine's own forwarding stays as it was.
  step({"ip", "netns", "exec", nat, "sysctl", "-qw", "net.ipv4.ip_forward=1"});
  // It lets in only what answers its phone's own traffic, and beyond it there is nothing: what
  // the LAN sends to the phone's private address, or to nowhere, is dropped without a word.
  step({"ip", "netns", "exec", nat, "nft",
        "add table ip ktx; add chain ip ktx saida { type nat hook postrouting priority srcnat; }; "
        "add rule ip ktx saida oifname eth0 masquerade; "
        "add chain ip ktx filtro { type filter hook forward priority filter; }; "
        "add rule ip ktx filtro iifname eth0 ct state != { established, related } drop"});
  // Without a default route the router would answer such packets with an ICMP unreachable; the
  // blackhole keeps it silent.
  step({"ip", "-n", nat, "route", "add", "blackhole", "default"});
  // The board's public address, forwarded only while a test wants it (forwardPublicAddress).
  step({"ip", "-n", namespaceOf(Host::Board), "addr", "add", std::string(Addresses::kBoardPublic) + "/24", "dev",
        "eth0"});
  // The multi-homed host's other network, where its default route (and so its SDP) points.
  const std::string& multi = namespaceOf(Host::MultiHomed);
  // A veth pair of its own rather than a dummy link: not every kernel has the dummy driver.
  step({"ip", "-n", multi, "link", "add", "outra", "type", "veth", "peer", "name", "outra-fim"});
  // A veth end has carrier only while its peer is up too.
  step({"ip", "-n", multi, "link", "set", "outra-fim", "up"});
  step({"ip", "-n", multi, "addr", "add", std::string(Addresses::kMultiHomedOther) + "/24", "dev", "outra"});
  step({"ip", "-n", multi, "link", "set", "outra", "up"});
  // The gateway has to lie within the /24 of kMultiHomedOther, or ip refuses the route; change the
  // two together.
  step({"ip", "-n", multi, "route", "add", "default", "via", "172.31.217.1", "dev", "outra"});
}

const std::string& TestNetwork::namespaceOf(Host host) const { return namespaces_.at(static_cast<std::size_t>(host)); }

// Prefixes the command so that it runs on `host` while this process stays where it is.
std::vector<std::string> TestNetwork::inside(Host host, const std::vector<std::string>& args) const {
  std::vector<std::string> command{"ip", "netns", "exec", namespaceOf(host)};
  command.insert(command.end(), args.begin(), args.end());
  return command;
}

// Turning it off deletes the whole table, so it throws when the forwarding was not on.
void TestNetwork::forwardPublicAddress(bool on) const {
  // As a NAT router with a forwarded port does: in to the public address goes to the board, out
  // from the board comes from the public address, one connection-tracked mapping both ways.
  const std::string board = Addresses::kBoard;
  const std::string outside = Addresses::kBoardPublic;
  if (on)
    step(inside(Host::Board, {"nft",
                              "add table ip ktx_publico; "
                              "add chain ip ktx_publico entrada { type nat hook prerouting priority dstnat; }; "
                              "add rule ip ktx_publico entrada ip daddr " +
                                  outside + " dnat to " + board +
                                  "; "
                                  "add chain ip ktx_publico saida { type nat hook postrouting priority srcnat; }; "
                                  "add rule ip ktx_publico saida ip saddr " +
                                  board + " snat to " + outside}));
  else
    step(inside(Host::Board, {"nft", "delete table ip ktx_publico"}));
}

// Counts on the input hook, so only packets delivered to the host itself. `match` goes into the
// rule as it stands and must be nft syntax, such as "ip saddr ... udp sport 40000-40999".
void TestNetwork::countPackets(Host host, const std::string& name, const std::string& match) const {
  step(inside(host, {"nft",
                     "add table inet ktx_conta; add chain inet ktx_conta entrada { type filter hook input "
                     "priority filter; }; add counter inet ktx_conta " +
                         name + "; add rule inet ktx_conta entrada " + match + " counter name " + name}));
}

std::uint64_t TestNetwork::packetsCounted(Host host, const std::string& name) const {
  const std::vector<std::string> command = inside(host, {"nft", "list", "counter", "inet", "ktx_conta", name});
  std::string said;
  const auto at = runCommand(command, kStepTimeout, &said) ? said.find("packets ") : std::string::npos;
  if (at == std::string::npos) throw std::runtime_error("'" + joined(command) + "' said: " + said);
  // nft prints "packets 12 bytes 3456": 8 is the length of "packets ", and stoull stops at the
  // space after 12.
  return std::stoull(said.substr(at + 8));
}

// setns() moves only the calling thread, and threads made later start where their creator is. Call
// it while the process has a single thread.
void TestNetwork::enter(Host host) const {
  const std::string path = "/run/netns/" + namespaceOf(host);
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 || setns(fd, CLONE_NEWNET) != 0)
    throw std::runtime_error("cannot enter " + path + ": " + std::strerror(errno));
  // The thread itself now keeps the namespace in use, so the descriptor is no longer needed.
  close(fd);
}

}  // namespace ktx::net_test
