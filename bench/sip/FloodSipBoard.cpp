// SPDX-License-Identifier: BSD-3-Clause
// What strangers who reach the SIP port can do to a started board, in figures. The strangers run
// in a child process of raw sockets on loopback addresses of their own, so the board's process
// is measured alone; the real calls come from the in-process libre caller and are answered as
// the window would answer them.
//   1. INVITEs to unknown users at a rate (default 5000 a second) from 50 sources for a time
//      (default 10 s), with OPTIONS probes 50 a second from another address: the probes
//      answered, their worst and 99th-percentile delay, the board's CPU and memory, and whether a
//      real call made in the middle of the flood rings and is answered.
//   2. TCP connections (default 50,000) from 10 sources, each sending one OPTIONS and staying
//      open: how many the board keeps, its descriptors and memory, and a UDP call answered.
//   3. Wrong digest answers (default 10,000 in 60 s) from one source, each to a nonce of its
//      own: the board's CPU for them, and a call with the right answer from another source.
//   bench_sip_flood [INVITEs a second] [seconds] [TCP connections] [wrong answers] [their seconds]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "CallerAgent.h"
#include "TestCall.h"
#include "driver/Board.h"
#include "support/Eventually.h"
#include "support/Ports.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kInviteSources = 50;
constexpr int kTcpSources = 10;
constexpr int kProbes_per_s = 50;

struct Command {
  char what;  // 'I' INVITE flood, 'T' TCP connections, 'C' count those still open, 'D' digest, 'Q' quit
  int sipPort;
  int count;  // INVITEs a second, connections, or wrong answers
  int seconds;
};

struct Report {
  long sent = 0;
  long answered = 0;  // final answers to what was sent
  int probes = 0;
  int probesAnswered = 0;
  double probeWorst_ms = 0;
  double probeP99_ms = 0;
  int held = 0;  // TCP connections open
};

// --- the strangers' process ---

sockaddr_in loopback(int host, int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(0x7F000000u | static_cast<std::uint32_t>(host));
  return a;
}

int udpFrom(int host) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
  const auto local = loopback(host, 0);
  int big = 4 << 20;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
  if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) return -1;
  return fd;
}

std::string request(const std::string& method, const std::string& user, int host, int localPort, int sipPort,
                    const std::string& id, const std::string& extra = {}) {
  const std::string here = "127.0.0." + std::to_string(host) + ":" + std::to_string(localPort);
  const std::string board = "127.0.0.1:" + std::to_string(sipPort);
  return method + " sip:" + user + "@" + board + " SIP/2.0\r\nVia: SIP/2.0/UDP " + here + ";branch=z9hG4bK-" + id +
         "\r\nFrom: <sip:estranho@" + here + ">;tag=" + id + "\r\nTo: <sip:" + user + "@" + board +
         ">\r\nCall-ID: " + id + "\r\nCSeq: 1 " + method + "\r\nContact: <sip:estranho@" + here +
         ">\r\nMax-Forwards: 70\r\n" + extra + "Content-Length: 0\r\n\r\n";
}

int localPort(int fd) {
  sockaddr_in a{};
  socklen_t n = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
  return ntohs(a.sin_port);
}

void drain(int fd, long& finals) {
  char buffer[4096];
  for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
    if (n > 12 && std::strncmp(buffer, "SIP/2.0 ", 8) == 0 && buffer[8] >= '2') ++finals;
}

Report inviteFlood(const Command& c) {
  Report r;
  std::vector<int> flooders;
  for (int s = 0; s < kInviteSources; ++s) flooders.push_back(udpFrom(2 + s));
  const int prober = udpFrom(200);
  const auto board = loopback(1, c.sipPort);
  std::map<int, Clock::time_point> probesOut;
  std::vector<double> delays_ms;
  const auto start = Clock::now();
  const auto end = start + std::chrono::seconds(c.seconds);
  long n = 0;
  for (auto slice = start; slice < end; slice += 1ms) {
    std::this_thread::sleep_until(slice);
    const long due = static_cast<long>(std::chrono::duration<double>(slice - start).count() * c.count);
    for (; n < due; ++n) {
      const int fd = flooders[static_cast<std::size_t>(n % kInviteSources)];
      const auto text =
          request("INVITE", "ninguem" + std::to_string(n % 1000), 2 + static_cast<int>(n % kInviteSources),
                  localPort(fd), c.sipPort, "f" + std::to_string(n));
      r.sent += ::sendto(fd, text.data(), text.size(), 0, reinterpret_cast<const sockaddr*>(&board), sizeof board) > 0;
    }
    if (std::chrono::duration_cast<std::chrono::milliseconds>(slice - start).count() % (1000 / kProbes_per_s) == 0) {
      const auto text = request("OPTIONS", "porta1", 200, localPort(prober), c.sipPort, "p" + std::to_string(r.probes));
      probesOut[r.probes++] = Clock::now();
      (void)::sendto(prober, text.data(), text.size(), 0, reinterpret_cast<const sockaddr*>(&board), sizeof board);
    }
    for (auto fd : flooders) drain(fd, r.answered);
    char buffer[4096];
    for (ssize_t got; (got = ::recv(prober, buffer, sizeof buffer - 1, 0)) > 0;) {
      buffer[got] = 0;
      const char* id = std::strstr(buffer, "Call-ID: p");
      if (!id) continue;
      const auto found = probesOut.find(std::atoi(id + 10));
      if (found == probesOut.end()) continue;
      delays_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - found->second).count());
      probesOut.erase(found);
    }
  }
  // A probe sent at the end has a second to be answered, as its sender would wait.
  const auto lateUntil = Clock::now() + 1s;
  while (Clock::now() < lateUntil && !probesOut.empty()) {
    pollfd p{prober, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    char buffer[4096];
    const auto got = ::recv(prober, buffer, sizeof buffer - 1, 0);
    if (got <= 0) continue;
    buffer[got] = 0;
    if (const char* id = std::strstr(buffer, "Call-ID: p")) {
      const auto found = probesOut.find(std::atoi(id + 10));
      if (found == probesOut.end()) continue;
      delays_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - found->second).count());
      probesOut.erase(found);
    }
  }
  for (auto fd : flooders) drain(fd, r.answered);
  r.probesAnswered = static_cast<int>(delays_ms.size());
  std::sort(delays_ms.begin(), delays_ms.end());
  if (!delays_ms.empty()) {
    r.probeWorst_ms = delays_ms.back();
    r.probeP99_ms = delays_ms[std::min(delays_ms.size() - 1, delays_ms.size() * 99 / 100)];
  }
  for (auto fd : flooders) ::close(fd);
  ::close(prober);
  return r;
}

// One process's share of the connections: a process may hold only so many descriptors.
constexpr int kConnectionsPerProcess = 15000;

struct Holder {
  pid_t pid = -1;
  int ask = -1;     // a byte: count what is still open, report it and end
  int answer = -1;  // what it opened, then what was still open
};
std::vector<Holder> holders;

int openConnections(int sipPort, int first, int count) {
  struct rlimit limit {};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);
  const auto board = loopback(1, sipPort);
  int opened = 0;
  for (int i = first; i < first + count; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) break;
    const auto local = loopback(2 + i % kTcpSources, 0);
    const timeval wait{2, 0};  // a SYN the board's queue dropped is sent again after 1 s
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
    // The port is chosen at connect, for this one peer: each source then has the whole range.
    const int late = 1;
    ::setsockopt(fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &late, sizeof late);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
        ::connect(fd, reinterpret_cast<const sockaddr*>(&board), sizeof board) != 0) {
      ::close(fd);
      continue;
    }
    const auto text =
        request("OPTIONS", "porta1", 2 + i % kTcpSources, localPort(fd), sipPort, "t" + std::to_string(i));
    (void)!::write(fd, text.data(), text.size());
    ++opened;
  }
  return opened;
}

// Whether the board still holds each connection this process opened (all at or above `lowest`).
int stillOpen(int lowest) {
  int open = 0;
  for (int fd = lowest; fd < static_cast<int>(sysconf(_SC_OPEN_MAX)); ++fd) {
    char buffer[4096];
    ssize_t n;
    while ((n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT)) > 0) {
    }
    open += n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
  return open;
}

Report tcpFlood(const Command& c) {
  Report r;
  for (int first = 0; first < c.count; first += kConnectionsPerProcess) {
    int ask[2], answer[2];
    if (::pipe(ask) != 0 || ::pipe(answer) != 0) break;
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(ask[1]);
      ::close(answer[0]);
      const int lowest = std::max(ask[0], answer[1]) + 1;
      const int opened = openConnections(c.sipPort, first, std::min(kConnectionsPerProcess, c.count - first));
      (void)!::write(answer[1], &opened, sizeof opened);
      char byte;
      if (::read(ask[0], &byte, 1) != 1) std::_Exit(1);
      const int open = stillOpen(lowest);
      (void)!::write(answer[1], &open, sizeof open);
      std::_Exit(0);
    }
    ::close(ask[0]);
    ::close(answer[1]);
    holders.push_back({pid, ask[1], answer[0]});
    int opened = 0;
    if (::read(answer[0], &opened, sizeof opened) == sizeof opened) r.sent += opened;
  }
  return r;
}

Report countHeld() {
  Report r;
  for (auto& h : holders) {
    int open = 0;
    if (::write(h.ask, "c", 1) == 1 && ::read(h.answer, &open, sizeof open) == sizeof open) r.held += open;
    ::close(h.ask);
    ::close(h.answer);
    ::waitpid(h.pid, nullptr, 0);
  }
  holders.clear();
  return r;
}

std::string field(const std::string& text, const char* name) {
  const auto at = text.find(name);
  if (at == std::string::npos) return {};
  const auto start = at + std::strlen(name);
  return text.substr(start, text.find('"', start) - start);
}

Report wrongAnswers(const Command& c) {
  Report r;
  const int fd = udpFrom(77);
  const auto board = loopback(1, c.sipPort);
  const auto start = Clock::now();
  for (int i = 0; i < c.count; ++i) {
    std::this_thread::sleep_until(start + std::chrono::microseconds(static_cast<long>(1e6 * c.seconds * i / c.count)));
    const std::string id = "d" + std::to_string(i);
    auto text = request("INVITE", "porta1", 77, localPort(fd), c.sipPort, id);
    (void)::sendto(fd, text.data(), text.size(), 0, reinterpret_cast<const sockaddr*>(&board), sizeof board);
    std::string nonce;
    for (int tries = 0; tries < 20 && nonce.empty(); ++tries) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      char buffer[4096];
      const auto got = ::recv(fd, buffer, sizeof buffer - 1, 0);
      if (got <= 0) continue;
      buffer[got] = 0;
      if (std::strncmp(buffer, "SIP/2.0 403", 11) == 0) ++r.answered;  // the last wrong answer's
      nonce = field(buffer, "nonce=\"");
    }
    const std::string auth = "Authorization: Digest username=\"pbx\", realm=\"kantorix4\", nonce=\"" + nonce +
                             "\", uri=\"sip:porta1@127.0.0.1:" + std::to_string(c.sipPort) +
                             "\", response=\"00000000000000000000000000000000\", algorithm=MD5, qop=auth, "
                             "nc=00000001, cnonce=\"x\"\r\n";
    text = request("INVITE", "porta1", 77, localPort(fd), c.sipPort, id, auth);
    r.sent += ::sendto(fd, text.data(), text.size(), 0, reinterpret_cast<const sockaddr*>(&board), sizeof board) > 0;
    drain(fd, r.answered);
  }
  ::close(fd);
  return r;
}

[[noreturn]] void runStrangers(int commands, int reports) {
  Command c{};
  while (::read(commands, &c, sizeof c) == sizeof c && c.what != 'Q') {
    Report r;
    if (c.what == 'I') r = inviteFlood(c);
    if (c.what == 'T') r = tcpFlood(c);
    if (c.what == 'C') r = countHeld();
    if (c.what == 'D') r = wrongAnswers(c);
    (void)!::write(reports, &r, sizeof r);
  }
  std::_Exit(0);
}

// --- the board's process ---

class Answerer final : public board::driver::BoardEvents {
 public:
  void ringDetected(int) override { ++rings; }
  void digitDetected(int, int) override {}
  std::atomic<int> rings{0};
};

double cpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

long rss_kb() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

int descriptors() {
  int n = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

// A real call to port 1: whether it rang on the board and was answered.
bool aRealCallIsAnswered(board::driver::Board& b, Answerer& events, int sipPort,
                         const ktx::sip_test::CallOptions& o = {}) {
  ktx::sip_test::CallerAgent agent;
  const int before = events.rings;
  auto call = agent.call("sip:porta1@127.0.0.1:" + std::to_string(sipPort), o);
  const bool rang = call->waitForStatus(180, 5s) && testsupport::eventually([&] { return events.rings > before; }, 5s);
  const bool answered = rang && b.answerLine(1, 0) == board::driver::ResultCode::Ok && call->waitEstablished(5s);
  (void)b.releaseLine(1);
  testsupport::eventually([&] { return b.lines()->line(1).state() == board::line::HookState::OnHook; }, 5s);
  return answered;
}

bool start(board::driver::Board& b, const fs::path& root, int sipPort, const std::string& extra) {
  const auto file = root / "config" / "kantorix4" / "kantorix4.conf";
  std::ofstream(file)
      << "[placa]\nportas = 4\nlinha = sip\n[gravacao]\nativa = nao\n[sip]\nendereco = 127.0.0.1\nporta = " << sipPort
      << "\nrtp = 20000-29999\n"
      << extra;
  // A password is read only from a file its owner alone may read.
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
  if (b.startDriver() == board::driver::ResultCode::Ok) return true;
  std::fprintf(stderr, "the board did not start: %s\n",
               b.describeError(board::driver::toInt(board::driver::ResultCode::LineFailure)).c_str());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  const int rate = argc > 1 ? std::atoi(argv[1]) : 5000;
  const int flood_s = argc > 2 ? std::atoi(argv[2]) : 10;
  const int connections = argc > 3 ? std::atoi(argv[3]) : 50000;
  const int wrong = argc > 4 ? std::atoi(argv[4]) : 10000;
  const int wrong_s = argc > 5 ? std::atoi(argv[5]) : 60;
  const fs::path root = fs::temp_directory_path() / ("ktx-bench-flood-" + std::to_string(::getpid()));
  fs::create_directories(root / "config" / "kantorix4");
  ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
  ::setenv("XDG_STATE_HOME", (root / "state").c_str(), 1);
  int commands[2], reports[2];
  if (::pipe(commands) != 0 || ::pipe(reports) != 0) return 1;
  // Before any thread: the strangers get a process of their own.
  const pid_t strangers = ::fork();
  if (strangers == 0) {
    ::close(commands[1]);
    ::close(reports[0]);
    runStrangers(commands[0], reports[1]);
  }
  ::close(commands[0]);
  ::close(reports[1]);
  const auto ask = [&](Command c) {
    Report r;
    (void)!::write(commands[1], &c, sizeof c);
    if (::read(reports[0], &r, sizeof r) != sizeof r) std::exit(1);
    return r;
  };

  const int sipPort = testsupport::freeLoopbackPort();
  auto env = board::driver::BoardEnvironment::standard();
  env.makeSoundOutput = [] { return std::shared_ptr<board::audioio::SoundOutput>(); };
  env.farEndSocket.clear();
  Answerer events;
  board::driver::Board b(events, env);
  b.loadState({std::string(KTX_BENCH_STOCKSIGS) + "/", root.string()});
  if (!start(b, root, sipPort, "")) return 1;

  std::printf("1. %d INVITEs a second to unknown users from %d sources for %d s, OPTIONS probes %d a second\n", rate,
              kInviteSources, flood_s, kProbes_per_s);
  long rss = rss_kb();
  double cpu = cpuSeconds();
  std::atomic<int> callAnswered{-1};
  std::thread caller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(flood_s * 500));
    callAnswered = aRealCallIsAnswered(b, events, sipPort);
  });
  Report r = ask({'I', sipPort, rate, flood_s});
  caller.join();
  std::printf("   sent %ld, answered %ld; probes answered %d of %d (%.2f %%), worst %.1f ms, 99th percentile %.1f ms\n",
              r.sent, r.answered, r.probesAnswered, r.probes, 100.0 * r.probesAnswered / std::max(1, r.probes),
              r.probeWorst_ms, r.probeP99_ms);
  std::printf("   board CPU %.2f core, RSS %+ld kB; a real call in the middle %s\n", (cpuSeconds() - cpu) / flood_s,
              rss_kb() - rss, callAnswered == 1 ? "rang and was answered" : "FAILED");

  std::printf("2. %d TCP connections from %d sources, each one OPTIONS and held open\n", connections, kTcpSources);
  rss = rss_kb();
  const int fdsBefore = descriptors();
  const auto tcpStart = Clock::now();
  r = ask({'T', sipPort, connections, 0});
  const double tcp_s = std::chrono::duration<double>(Clock::now() - tcpStart).count();
  const bool answeredAfterTcp = aRealCallIsAnswered(b, events, sipPort);
  const int fdsAfter = descriptors();
  const long rssAfter = rss_kb();
  r.held = ask({'C', sipPort, 0, 0}).held;
  std::printf("   %ld connected in %.1f s; the board kept %d open (descriptors %+d, RSS %+ld kB); a UDP call %s\n",
              r.sent, tcp_s, r.held, fdsAfter - fdsBefore, rssAfter - rss,
              answeredAfterTcp ? "rang and was answered" : "FAILED");
  b.stopDriver();

  std::printf("3. %d wrong digest answers in %d s from one source, each to a nonce of its own\n", wrong, wrong_s);
  if (!start(b, root, sipPort, "usuario_entrada = pbx\nsenha_entrada = segredo-do-pabx\n")) return 1;
  cpu = cpuSeconds();
  r = ask({'D', sipPort, wrong, wrong_s});
  const double digestCpu = cpuSeconds() - cpu;
  ktx::sip_test::CallOptions right;
  right.authUser = "pbx";
  right.authPassword = "segredo-do-pabx";
  const bool rightPasses = aRealCallIsAnswered(b, events, sipPort, right);
  std::printf(
      "   sent %ld, answered %ld; board CPU %.3f core over the run (%.1f us an answer); the right answer from "
      "another source %s\n",
      r.sent, r.answered, digestCpu / wrong_s, 1e6 * digestCpu / static_cast<double>(std::max(1L, r.sent)),
      rightPasses ? "rang and was answered" : "FAILED");
  b.stopDriver();
  ask({'Q', 0, 0, 0});
  ::waitpid(strangers, nullptr, 0);
  fs::remove_all(root);
  return 0;
}
