// SPDX-License-Identifier: BSD-3-Clause
// Concurrent SIP calls on the board's cores: N callers (the in-process libre caller, on other
// cores) call N ports of a board with SIP lines, all hear speech at once from the built stock
// signals, each sends its own RTP audio and presses ten keys as RFC 4733 events. The board's own
// threads (media, SIP, recording writer) are pinned to the board's cores, each media thread to
// one of them in turn. Reported per N: the board's CPU per call-second, the RTP send interval's
// deviation from 20 ms as the callers see it (p50, p99, p99.9, max), and keys lost; beside them
// the floor of this machine's kernel for the same traffic (one 172-byte UDP packet out and one in
// per call every 20 ms on loopback, sent and received on the first board core with nothing else
// done), which no user-space work can go below. See kUsage.
#include <netinet/in.h>
#include <sched.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "CallerAgent.h"
#include "TestCall.h"
#include "driver/Board.h"
#include "driver/BoardConfig.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr int kCallsPerAgent = 25;
constexpr int kKeysPerCall = 10;

constexpr const char* kUsage =
    "usage: bench_sip_calls [options] [N ...]     N: calls at once (default 100 250 500)\n"
    "  --board-cores LIST   the board's threads, e.g. 2 or 2-5 or 2,4 (default 2)\n"
    "  --caller-cores LIST  the callers' threads (default 3-12)\n"
    "  --media-threads N    the board's media threads, [placa] nucleos (default: one per board core)\n"
    "  --sip-port PORT      the board's SIP port on 127.0.0.1 (default 25060)\n"
    "  --rtp FIRST-LAST     the board's RTP ports (default 20000-29999)\n"
    "  --rtp-send WAY       how the board sends RTP, [sip] envio_rtp: uring (one submit a tick) or\n"
    "                       sendto (one call a packet) (default: the board's default)\n"
    "  --no-recording       calls not recorded (also KTX_BENCH_NO_RECORDING=1)\n"
    "  --help               this text\n"
    "CPUs must be among those this process may use; KTX_BENCH_THREADS=1 prints each board thread's CPU time.\n";

struct Options {
  std::vector<int> sizes;
  std::vector<int> boardCores{2};
  std::vector<int> callerCores{3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  int mediaThreads = 0;  // 0: one per board core
  int sipPort = 25060;
  std::string rtp = "20000-29999";
  std::string rtpSend;  // envio_rtp's value; empty: the board's default
  bool recording = std::getenv("KTX_BENCH_NO_RECORDING") == nullptr;
};

// "2-5,7" as {2, 3, 4, 5, 7}; empty when malformed.
std::vector<int> parseCpuList(const std::string& text) {
  std::vector<int> cpus;
  std::istringstream in(text);
  std::string part;
  while (std::getline(in, part, ',')) {
    int first = -1, last = -1;
    char dash = 0;
    std::istringstream range(part);
    if (!(range >> first) || first < 0) return {};
    if (range >> dash) {
      if (dash != '-' || !(range >> last) || last < first) return {};
    } else {
      last = first;
    }
    for (int cpu = first; cpu <= last; ++cpu) cpus.push_back(cpu);
  }
  return cpus;
}

bool allowed(const std::vector<int>& cpus) {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return false;
  return std::all_of(cpus.begin(), cpus.end(), [&](int cpu) { return cpu < CPU_SETSIZE && CPU_ISSET(cpu, &set); });
}

[[noreturn]] void usage(int code, const char* problem = nullptr) {
  if (problem) std::fprintf(stderr, "bench_sip_calls: %s\n", problem);
  std::fputs(kUsage, code == 0 ? stdout : stderr);
  std::exit(code);
}

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--help" || arg == "-h") usage(0);
    if (arg == "--no-recording") {
      o.recording = false;
    } else if ((arg == "--board-cores" || arg == "--caller-cores") && hasValue) {
      auto cpus = parseCpuList(argv[++i]);
      if (cpus.empty()) usage(2, "a CPU list is like 2 or 2-5 or 2,4");
      if (!allowed(cpus)) usage(2, "a CPU asked for is not one this process may use");
      (arg == "--board-cores" ? o.boardCores : o.callerCores) = std::move(cpus);
    } else if (arg == "--media-threads" && hasValue) {
      o.mediaThreads = std::atoi(argv[++i]);
      if (o.mediaThreads < 1 || o.mediaThreads > board::driver::kMaxMediaThreads) usage(2, "--media-threads: 1 to 64");
    } else if (arg == "--sip-port" && hasValue) {
      o.sipPort = std::atoi(argv[++i]);
      if (o.sipPort < 1 || o.sipPort > 65535) usage(2, "--sip-port: 1 to 65535");
    } else if (arg == "--rtp" && hasValue) {
      o.rtp = argv[++i];
    } else if (arg == "--rtp-send" && hasValue) {
      const std::string way = argv[++i];
      if (way != "uring" && way != "sendto") usage(2, "--rtp-send: uring or sendto");
      o.rtpSend = way == "uring" ? "io_uring" : way;
    } else if (!arg.empty() && arg.find_first_not_of("0123456789") == std::string::npos) {
      const int n = std::atoi(arg.c_str());
      if (n < 1 || n > board::driver::kMaxPorts) usage(2, "N: 1 to 2048 calls");
      o.sizes.push_back(n);
    } else {
      usage(2, ("not understood: " + arg).c_str());
    }
  }
  if (o.sizes.empty()) o.sizes = {100, 250, 500};
  if (!allowed(o.boardCores) || !allowed(o.callerCores))
    usage(2, "the default CPUs are not all usable here: say --board-cores and --caller-cores");
  if (o.mediaThreads == 0) o.mediaThreads = static_cast<int>(o.boardCores.size());
  return o;
}

struct CountedEvents : board::driver::BoardEvents {
  std::mutex mutex;
  std::map<int, int> rings;
  std::map<int, std::vector<int>> digits;
  void ringDetected(int port) override {
    std::lock_guard lock(mutex);
    ++rings[port];
  }
  void digitDetected(int port, int digit) override {
    std::lock_guard lock(mutex);
    digits[port].push_back(digit);
  }
};

void pinProcessTo(const std::vector<int>& cpus) {
  cpu_set_t set;
  CPU_ZERO(&set);
  for (int c : cpus) CPU_SET(c, &set);
  sched_setaffinity(0, sizeof set, &set);
}

std::string threadName(pid_t tid) {
  std::ifstream comm("/proc/self/task/" + std::to_string(tid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

// The board's threads, found by the names they give themselves.
std::vector<pid_t> boardThreads() {
  std::vector<pid_t> tids;
  for (const auto& entry : fs::directory_iterator("/proc/self/task")) {
    const auto tid = static_cast<pid_t>(std::stoi(entry.path().filename().string()));
    if (threadName(tid).rfind("ktx-", 0) == 0) tids.push_back(tid);
  }
  return tids;
}

void pinThreadsTo(const std::vector<pid_t>& tids, const std::vector<int>& cores) {
  cpu_set_t set;
  CPU_ZERO(&set);
  for (int core : cores) CPU_SET(core, &set);
  for (pid_t tid : tids) sched_setaffinity(tid, sizeof set, &set);
}

// Each media thread on a board core of its own, in turn; the board's other threads on all of them.
void pinBoard(const std::vector<pid_t>& tids, const std::vector<int>& cores) {
  std::size_t next = 0;
  for (pid_t tid : tids) {
    if (threadName(tid) == "ktx-media")
      pinThreadsTo({tid}, {cores[next++ % cores.size()]});
    else
      pinThreadsTo({tid}, cores);
  }
}

// User plus system CPU of the threads, in seconds.
double cpuSeconds(const std::vector<pid_t>& tids) {
  double total = 0;
  const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
  for (pid_t tid : tids) {
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    if (text.rfind(')') == std::string::npos) continue;  // the thread has ended
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
      if (i == 14) utime = std::stol(field);
      if (i == 15) stime = std::stol(field);
    }
    total += static_cast<double>(utime + stime) / tick;
  }
  return total;
}

double threadCpuSeconds() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<std::size_t>(p * static_cast<double>(values.size())))];
}

// CPU per call-second that the kernel alone takes for the calls' RTP, on the board's core.
double kernelFloor_ms(int n, const Options& o) {
  constexpr int kFrames = 250;
  std::vector<int> out(static_cast<std::size_t>(n)), in(static_cast<std::size_t>(n));
  const int poll = ::epoll_create1(EPOLL_CLOEXEC);
  for (std::size_t i = 0; i < in.size(); ++i) {
    in[i] = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(in[i], reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(in[i], reinterpret_cast<sockaddr*>(&address), &length);
    out[i] = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ::connect(out[i], reinterpret_cast<sockaddr*>(&address), sizeof address);
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u32 = static_cast<std::uint32_t>(i);
    ::epoll_ctl(poll, EPOLL_CTL_ADD, in[i], &event);
  }
  std::atomic<bool> sent{false};
  std::atomic<pid_t> receiverTid{0};
  double receiver_s = 0;
  std::thread receiver([&] {
    receiverTid = static_cast<pid_t>(::gettid());
    char buffer[2048];
    epoll_event events[256];
    for (;;) {
      const int ready = ::epoll_wait(poll, events, 256, 50);
      if (ready <= 0 && sent) break;
      for (int k = 0; k < ready; ++k)
        while (::recv(in[events[k].data.u32], buffer, sizeof buffer, 0) > 0) {
        }
    }
    receiver_s = threadCpuSeconds();
  });
  while (receiverTid == 0) std::this_thread::yield();
  pinThreadsTo({static_cast<pid_t>(::gettid()), receiverTid.load()}, {o.boardCores.front()});
  const double before = threadCpuSeconds();
  char packet[172] = {};
  const auto start = std::chrono::steady_clock::now();
  for (int f = 1; f <= kFrames; ++f) {
    for (int fd : out) (void)::send(fd, packet, sizeof packet, MSG_DONTWAIT);
    std::this_thread::sleep_until(start + std::chrono::milliseconds(board::kFrame_ms * f));
  }
  const double sender_s = threadCpuSeconds() - before;
  sent = true;
  receiver.join();
  const double cpu_s = sender_s + receiver_s;
  for (int fd : out) ::close(fd);
  for (int fd : in) ::close(fd);
  ::close(poll);
  pinProcessTo(o.callerCores);
  const double callSeconds = static_cast<double>(n) * kFrames * board::kFrame_ms / 1000.0;
  return 1000.0 * cpu_s / callSeconds;
}

struct Result {
  int calls = 0;
  int answered = 0;
  double cpuPerCallSecond_ms = 0;
  double p50_ms = 0, p99_ms = 0, p999_ms = 0, max_ms = 0;
  int keysLost = 0;
  double floor_ms = 0;
  bool realTimeMedia = false;  // the media thread got SCHED_FIFO
};

Result run(int n, const fs::path& root, const Options& o) {
  Result result;
  result.calls = n;
  const int sipPort = o.sipPort;
  fs::create_directories(root / "config" / "kantorix4");
  std::ofstream(root / "config" / "kantorix4" / "kantorix4.conf")
      << "[placa]\nportas = " << n << "\nnucleos = " << o.mediaThreads << "\nlinha = sip\n[sip]\nporta = " << sipPort
      << "\nrtp = " << o.rtp << "\n"
      << (o.rtpSend.empty() ? "" : "envio_rtp = " + o.rtpSend + "\n")
      << "[gravacao]\nativa = " << (o.recording ? "sim" : "nao") << "\n";
  ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
  ::setenv("XDG_STATE_HOME", (root / "state").c_str(), 1);

  pinProcessTo(o.callerCores);
  std::vector<std::unique_ptr<ktx::sip_test::CallerAgent>> agents;
  for (int a = 0; a < (n + kCallsPerAgent - 1) / kCallsPerAgent; ++a)
    agents.push_back(std::make_unique<ktx::sip_test::CallerAgent>());

  CountedEvents events;
  auto env = board::driver::BoardEnvironment::standard();
  env.makeSoundOutput = [] { return std::shared_ptr<board::audioio::SoundOutput>(); };
  env.farEndSocket.clear();
  board::driver::Board b(events, env);
  b.loadState({std::string(KTX_BENCH_STOCKSIGS) + "/", root.string()});
  if (b.startDriver() != board::driver::ResultCode::Ok) {
    std::fprintf(stderr, "start: %s\n", b.describeError(-15).c_str());
    return result;
  }
  const auto tids = boardThreads();
  pinBoard(tids, o.boardCores);
  for (pid_t tid : tids)
    if (sched_getscheduler(tid) == SCHED_FIFO) result.realTimeMedia = true;

  std::vector<std::unique_ptr<ktx::sip_test::TestCall>> calls;
  for (int p = 1; p <= n; ++p)
    calls.push_back(agents[static_cast<std::size_t>((p - 1) / kCallsPerAgent)]->call(
        "sip:porta" + std::to_string(p) + "@127.0.0.1:" + std::to_string(sipPort)));
  for (int p = 1; p <= n; ++p) {
    auto& call = calls[static_cast<std::size_t>(p - 1)];
    if (!call->waitForStatus(180, 10s)) continue;
    for (int tries = 0; tries < 200 && b.answerLine(p, 0) != board::driver::ResultCode::Ok; ++tries)
      std::this_thread::sleep_for(5ms);
    if (call->waitEstablished(5s)) ++result.answered;
    b.play(board::driver::SpeechKind::Number, p, std::u16string(200, u'7'), u"", u"", 0);
  }

  // Measured from here: every call hears speech, sends its audio and its keys.
  const double cpuBefore = cpuSeconds(tids);
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> talkers;
  std::atomic<int> failures{0};
  for (int p = 0; p < n; ++p)
    talkers.emplace_back([&, p] {
      const std::vector<std::int16_t> quiet(board::kSampleRate_hz / 2, 0);  // 500 ms of the caller's silence
      try {
        for (int k = 0; k < kKeysPerCall; ++k) {
          calls[static_cast<std::size_t>(p)]->sendAudio(quiet, true);
          calls[static_cast<std::size_t>(p)]->sendTelephoneEvent(k, 200);
        }
        calls[static_cast<std::size_t>(p)]->sendAudio(quiet, true);
      } catch (const std::exception&) {
        ++failures;
      }
    });
  for (auto& t : talkers) t.join();
  const double elapsed_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double cpu_s = cpuSeconds(tids) - cpuBefore;
  if (std::getenv("KTX_BENCH_THREADS"))
    for (pid_t tid : tids) std::fprintf(stderr, "%s: %.3f s\n", threadName(tid).c_str(), cpuSeconds({tid}));
  result.cpuPerCallSecond_ms = 1000.0 * cpu_s / (elapsed_s * n);

  std::vector<double> deviation_ms;
  for (auto& call : calls) {
    const auto packets = call->receivedPackets();
    for (std::size_t i = 1; i < packets.size(); ++i) {
      if (packets[i].arrival < start) continue;
      const double gap = std::chrono::duration<double, std::milli>(packets[i].arrival - packets[i - 1].arrival).count();
      deviation_ms.push_back(std::abs(gap - board::kFrame_ms));
    }
  }
  result.p50_ms = percentile(deviation_ms, 0.50);
  result.p99_ms = percentile(deviation_ms, 0.99);
  result.p999_ms = percentile(deviation_ms, 0.999);
  result.max_ms = deviation_ms.empty() ? 0 : *std::max_element(deviation_ms.begin(), deviation_ms.end());
  std::this_thread::sleep_for(100ms);
  {
    std::lock_guard lock(events.mutex);
    for (int p = 1; p <= n; ++p) {
      const auto& got = events.digits[p];
      std::vector<int> wanted(kKeysPerCall);
      for (int k = 0; k < kKeysPerCall; ++k) wanted[static_cast<std::size_t>(k)] = k;
      result.keysLost +=
          got == wanted ? 0 : kKeysPerCall - static_cast<int>(std::min<std::size_t>(got.size(), kKeysPerCall));
      if (got != wanted && got.size() >= static_cast<std::size_t>(kKeysPerCall)) result.keysLost += 1;
    }
  }
  result.keysLost += failures * kKeysPerCall;
  calls.clear();
  b.stopDriver();
  agents.clear();
  result.floor_ms = kernelFloor_ms(n, o);
  return result;
}

}  // namespace

std::string cpuList(const std::vector<int>& cpus) {
  std::string text;
  for (int cpu : cpus) text += (text.empty() ? "" : ",") + std::to_string(cpu);
  return text;
}

int main(int argc, char** argv) {
  const Options o = parse(argc, argv);
  const fs::path root = fs::temp_directory_path() / ("ktx-bench-sip-" + std::to_string(::getpid()));
  std::printf("board on CPU %s with %d media thread(s), callers on CPU %s; SIP port %d, RTP %s, recording %s\n",
              cpuList(o.boardCores).c_str(), o.mediaThreads, cpuList(o.callerCores).c_str(), o.sipPort, o.rtp.c_str(),
              o.recording ? "on" : "off");
  std::printf("%6s %9s %22s %22s %14s %14s %14s %14s %10s %10s\n", "calls", "answered", "board CPU/call-s (ms)",
              "kernel floor (ms)", "dev p50 (ms)", "dev p99 (ms)", "dev p99.9 (ms)", "dev max (ms)", "keys lost",
              "media");
  for (int n : o.sizes) {
    fs::remove_all(root);
    const Result r = run(n, root, o);
    std::printf("%6d %9d %22.3f %22.3f %14.2f %14.2f %14.2f %14.2f %10d %10s\n", r.calls, r.answered,
                r.cpuPerCallSecond_ms, r.floor_ms, r.p50_ms, r.p99_ms, r.p999_ms, r.max_ms, r.keysLost,
                r.realTimeMedia ? "fifo" : "normal");
    std::fflush(stdout);
  }
  fs::remove_all(root);
}
