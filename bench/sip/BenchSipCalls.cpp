// SPDX-License-Identifier: BSD-3-Clause
// Concurrent SIP calls on the board's cores: N callers (the tests' libre caller, in a process of
// their own on other cores, CallerSide.h) call N ports of a board with SIP lines, all hear speech
// at once from the built stock signals, each sends its own RTP audio and presses ten keys as RFC
// 4733 events. The board's own threads (media, SIP, recording writer) are pinned to the board's
// cores, each media thread to one of them in turn. Reported per N as bench_program_calls reports
// the real program (CallsReport.h): the board's CPU per call-second and each thread's, its
// resident memory per call, the callers' timings, keys lost and the kernel's floor for the same
// traffic (KernelFloor.h); besides, every media thread's frames on the board's own clock. See kUsage.
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CallsOptions.h"
#include "CallsReport.h"
#include "ChildProcess.h"
#include "Machine.h"
#include "Stats.h"
#include "TimedClock.h"
#include "driver/Board.h"
#include "driver/BoardConfig.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* kUsage =
    "usage: bench_sip_calls [options] [N ...]     N: calls at once (default 100 250 500)\n"
    "  --board-cores LIST   the board's threads, e.g. 2 or 2-5 or 2,4 (default 2)\n"
    "  --caller-cores LIST  the callers' threads (default 3-12)\n"
    "  --media-threads N    the board's media threads, [placa] nucleos (default: one per board core);\n"
    "                       fewer than the board's cores leaves the cores after theirs to its other threads\n"
    "  --sip-port PORT      the board's SIP port on 127.0.0.1 (default 15731)\n"
    "  --rtp FIRST-LAST     the board's RTP ports (default 4000-13999, apart from the callers')\n"
    "  --rtp-io WAY         how the board sends and receives RTP, [sip] rtp_io_uring: uring (in\n"
    "                       batches) or per-packet (sendto, recvfrom) (default: the board's default)\n"
    "  --no-recording       calls not recorded (also KTX_BENCH_NO_RECORDING=1)\n"
    "  --help               this text\n"
    "CPUs must be among those this process may use.\n";

using Options = bench::CallsOptions;

[[noreturn]] void usage(int code, const std::string& problem = {}) {
  if (!problem.empty()) std::fprintf(stderr, "bench_sip_calls: %s\n", problem.c_str());
  std::fputs(kUsage, code == 0 ? stdout : stderr);
  std::exit(code);
}

Options parse(int argc, char** argv) {
  Options o;
  o.recording = std::getenv("KTX_BENCH_NO_RECORDING") == nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") usage(0);
    std::string problem;
    if (!bench::takeCallsOption(o, i, argc, argv, problem)) usage(2, "not understood: " + arg);
    if (!problem.empty()) usage(2, problem);
  }
  if (const std::string problem = bench::settleCallsOptions(o); !problem.empty()) usage(2, problem);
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

// Each media thread on a board core of its own, in turn; the board's other threads on the cores left, or on all.
void pinBoard(const std::vector<pid_t>& tids, const std::vector<int>& cores) {
  std::size_t media = 0;
  for (pid_t tid : tids) media += threadName(tid) == "ktx-media" ? 1 : 0;
  // Cores beyond the media threads' take the other threads: on a kernel that does not preempt
  // inside system calls, a SIP thread's long receive on a media core holds its media thread up.
  const std::vector<int> others =
      cores.size() > media ? std::vector<int>(cores.begin() + static_cast<std::ptrdiff_t>(media), cores.end()) : cores;
  std::size_t next = 0;
  for (pid_t tid : tids) {
    if (threadName(tid) == "ktx-media")
      pinThreadsTo({tid}, {cores[next++ % cores.size()]});
    else
      pinThreadsTo({tid}, others);
  }
}

struct Result {
  bench::CallsFigures figures;
  // On the board's own clock, every media thread's frames together: how late it woke, how long
  // after the tick its last port's frame went out, its CPU for the frame.
  double wakeP99_ms = 0, wakeMax_ms = 0;
  double outP50_ms = 0, outP99_ms = 0, outP999_ms = 0, outMax_ms = 0;
  double workP50_ms = 0, workP99_ms = 0, workMax_ms = 0;
  std::uint64_t skippedFrames = 0;
  // Over the measured seconds: what took the media threads off their cores, and the others'
  // share of those cores.
  bench::ThreadCounters media, others;
};

void addFrameTimings(const bench::FrameLog& log, Result& result) {
  std::vector<std::int64_t> wake, out, work;
  for (std::size_t l = 0; l < log.lanesUsed(); ++l) {
    for (const auto& frame : log.lanes()[l].frames) {
      wake.push_back(frame.wakeLateness_ns);
      out.push_back(frame.frameOut_ns);
      work.push_back(frame.cpu_ns);
    }
    result.skippedFrames += log.lanes()[l].skipped;
  }
  constexpr double kMs = 1e6;
  result.wakeP99_ms = bench::percentile(wake, 99) / kMs;
  result.wakeMax_ms = bench::maxOf(wake) / kMs;
  result.outP50_ms = bench::percentile(out, 50) / kMs;
  result.outP99_ms = bench::percentile(out, 99) / kMs;
  result.outP999_ms = bench::percentile(out, 99.9) / kMs;
  result.outMax_ms = bench::maxOf(out) / kMs;
  result.workP50_ms = bench::percentile(work, 50) / kMs;
  result.workP99_ms = bench::percentile(work, 99) / kMs;
  result.workMax_ms = bench::maxOf(work) / kMs;
}

Result run(int n, const fs::path& root, const Options& o) {
  Result result;
  bench::CallsFigures& figures = result.figures;
  figures.calls = n;
  const int sipPort = o.sipPort;
  fs::create_directories(root / "config" / "kantorix4");
  std::ofstream(root / "config" / "kantorix4" / "kantorix4.conf")
      << "[placa]\nportas = " << n << "\nnucleos = " << o.mediaThreads << "\nlinha = sip\n[sip]\nporta = " << sipPort
      << "\nrtp = " << o.rtp << "\n"
      << (o.rtpIo.empty() ? "" : "rtp_io_uring = " + o.rtpIo + "\n")
      << "[gravacao]\nativa = " << (o.recording ? "sim" : "nao") << "\n";
  ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
  ::setenv("XDG_STATE_HOME", (root / "state").c_str(), 1);

  pinProcessTo(o.callerCores);
  CountedEvents events;
  // Long enough for the measured calls; the lanes pinned by pinBoard, not by the clock.
  auto frames = std::make_shared<bench::FrameLog>(6000, std::vector<int>());
  auto env = board::driver::BoardEnvironment::standard();
  env.makeClock = [frames]() -> std::unique_ptr<board::media::Clock> {
    return std::make_unique<bench::TimedClock>(frames);
  };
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
  for (pid_t tid : tids) {
    if (threadName(tid) != "ktx-media") continue;
    ++figures.mediaThreads;
    if (sched_getscheduler(tid) == SCHED_FIFO) ++figures.realTimeMediaThreads;
  }

  std::this_thread::sleep_for(500ms);  // the start's work done, its memory touched
  figures.idleResident_kib = bench::residentKib(::getpid());

  // The callers in a process of their own, so that this one holds the board alone.
  bench::LineChannel callers;
  const auto placed = std::chrono::steady_clock::now();
  const pid_t callersPid =
      bench::spawn({"/proc/self/exe", "--callers", std::to_string(n), std::to_string(sipPort),
                    std::to_string(callers.theirCommands()), std::to_string(callers.theirReplies())},
                   bench::environmentWith({}), o.callerCores, root / "callers.log", callers.theirs());
  callers.handedOver();
  std::optional<std::string> line;
  while ((line = callers.next()) && line->rfind("ringing ", 0) == 0) {
    const int p = std::stoi(line->substr(8));
    for (int tries = 0; tries < 200 && b.answerLine(p, 0) != board::driver::ResultCode::Ok; ++tries)
      std::this_thread::sleep_for(5ms);
    b.play(board::driver::SpeechKind::Number, p, std::u16string(200, u'7'), u"", u"", 0);
    callers.say("answered " + std::to_string(p));
  }
  if (!line || line->rfind("talking ", 0) != 0) {
    std::fprintf(stderr, "the callers stopped before talking (%s)\n", (root / "callers.log").c_str());
    bench::endChild(callersPid);
    return result;
  }
  figures.answered = std::stoi(line->substr(8));
  figures.answering_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - placed).count();

  // Measured from here: every call hears speech, sends its audio and its keys.
  std::atomic<bool> talking{true};
  std::atomic<long> most_kib{0};
  std::thread memory([&] {
    while (talking) {
      most_kib = std::max(most_kib.load(), bench::residentKib(::getpid()));
      std::this_thread::sleep_for(250ms);
    }
  });
  const auto before = bench::processTime(::getpid());
  std::vector<pid_t> mediaTids, otherTids;
  for (pid_t tid : tids) (threadName(tid) == "ktx-media" ? mediaTids : otherTids).push_back(tid);
  const auto mediaBefore = bench::threadCounters(mediaTids);
  const auto othersBefore = bench::threadCounters(otherTids);
  const auto start = std::chrono::steady_clock::now();
  frames->begin();
  const auto talked = callers.next();
  frames->end();
  result.media = bench::threadCounters(mediaTids).since(mediaBefore);
  result.others = bench::threadCounters(otherTids).since(othersBefore);
  const auto after = bench::processTime(::getpid());
  const double window_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  talking = false;
  memory.join();
  figures.callsResident_kib = most_kib;
  // The board's threads only: the bench's own (the frame log's, this one) are not the board's.
  figures.threads = bench::threadShares(before, after, window_s, n, "ktx-");
  for (const auto& share : figures.threads) figures.cpuPerCallSecond_ms += share.perCallSecond_ms;
  const int failures = talked && talked->rfind("talked ", 0) == 0 ? std::stoi(talked->substr(7)) : n;
  if (const auto timings = callers.next(); timings && bench::timingsFrom(*timings))
    figures.timings = *bench::timingsFrom(*timings);
  std::this_thread::sleep_for(100ms);
  {
    std::lock_guard lock(events.mutex);
    figures.keysLost = bench::keysLost(events.digits, n) + failures * bench::kKeysPerCall;
  }
  callers.say("hangup");
  ::waitpid(callersPid, nullptr, 0);
  b.stopDriver();
  addFrameTimings(*frames, result);  // complete: the media threads have stopped
  bench::measureFloors(n, o.boardCores, o.mediaThreads, o.callerCores, figures);
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  // The callers' process: bench_sip_calls --callers CALLS SIP_PORT COMMANDS_FD REPLIES_FD.
  if (argc == 6 && std::string(argv[1]) == "--callers") {
    auto board = bench::LineChannel::inherited(std::atoi(argv[4]), std::atoi(argv[5]));
    return bench::serveCalls(std::atoi(argv[2]), std::atoi(argv[3]), board);
  }
  const Options o = parse(argc, argv);
  ::signal(SIGPIPE, SIG_IGN);  // callers that died are told by their closed pipe, not by this process's end
  const fs::path root = fs::temp_directory_path() / ("ktx-bench-sip-" + std::to_string(::getpid()));
  std::printf("board on CPU %s with %d media thread(s), callers on CPU %s; SIP port %d, RTP %s, recording %s\n",
              bench::cpuList(o.boardCores).c_str(), o.mediaThreads, bench::cpuList(o.callerCores).c_str(), o.sipPort,
              o.rtp.c_str(), o.recording ? "on" : "off");
  bench::printLegend("the board's threads (ktx-*) within this process, every call answered by the board's own API");
  bench::printHeader();
  for (int n : o.sizes) {
    fs::remove_all(root);
    std::printf("%s\n", bench::uptimeLine().c_str());
    const Result r = run(n, root, o);
    bench::printRow(r.figures);
    bench::printDetails(r.figures);
    std::printf(
        "%6s on the board's clock (ms): woke late p99 %.3f max %.3f; last frame out after the tick p50 %.3f p99 %.3f "
        "p99.9 %.3f max %.3f; CPU a frame p50 %.3f p99 %.3f max %.3f; %llu frames skipped\n"
        "%6s media threads: %lld preempted, %.1f ms runnable unrun, %lld+%lld page faults; the board's other "
        "threads: %lld preempted, %lld slept\n",
        "", r.wakeP99_ms, r.wakeMax_ms, r.outP50_ms, r.outP99_ms, r.outP999_ms, r.outMax_ms, r.workP50_ms, r.workP99_ms,
        r.workMax_ms, static_cast<unsigned long long>(r.skippedFrames), "",
        static_cast<long long>(r.media.involuntarySwitches), static_cast<double>(r.media.runQueueWait_ns) / 1e6,
        static_cast<long long>(r.media.minorFaults), static_cast<long long>(r.media.majorFaults),
        static_cast<long long>(r.others.involuntarySwitches), static_cast<long long>(r.others.voluntarySwitches));
    std::fflush(stdout);
  }
  fs::remove_all(root);
}
