// SPDX-License-Identifier: BSD-3-Clause
// What the board's media threads cost and how many ports they keep on time, measured through the
// product: the board's own simulated lines, key detector, call recording and clocks, a caller on
// every line, every port speaking a play list of its own (starts staggered, many phrases).
//  1. CPU per port per frame (every media thread's together), beside the bare minimum of the
//     same work measured on one media CPU in the same run, with how far every port's frame
//     leaves after its deadline, and how far the recording writer falls behind; for callers who
//     send nothing and do not listen, for callers on a line that carries audio both ways, and
//     for callers who talk throughout.
//  2. Memory per configured port and per call.
//  3. The largest port count at which every port's frame leaves within 1 ms of its deadline
//     for the whole run, in each of the tries: bisection up to the board's limit.
// Usage: bench_media [--seconds N] [--tries N] [--ports N] [--threads N] [--cpu N]
//                    [--recordings DIR] [--only cost|memory|capacity] [--callers silent|line|talking]
//                    [--sample-writer]
// --threads: the board's media threads ([placa] nucleos; default 1, the per-core figures).
// --callers: only these callers in 1, and these in 3 (there the default is line).
// --sample-writer: the recording writer's kernel share sampled on its own CPU clock (perf), not
// taken from the scheduler's ticks; the sampling adds to the writer's CPU, so its CPU figure
// comes from runs without it.
// Each media thread has a CPU of its own, the idlest just before the run (--cpu N: the one
// thread's); the bench's other threads (callers, recording writer) stay off them.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "BareMinimum.h"
#include "LoadedBoard.h"
#include "Machine.h"
#include "RecordingLag.h"
#include "Stats.h"
#include "audioio/RecordingWriter.h"
#include "driver/BoardConfig.h"

namespace bench {
namespace {

using namespace std::chrono_literals;

constexpr double kUs = 1e3;
constexpr double kMs = 1e6;
constexpr std::int64_t kDeadline_ns = 1'000'000;  // every port's frame out within 1 ms of its group's slot
constexpr int kStagger_frames = 50;               // plays start over the first second
constexpr auto kSettle = 1s;                      // before timing: every play started, caches warm
constexpr int kRecordedFor_s = 3;                 // a recording's memory once several writes have gone

struct NamedCallers {
  const char* option;
  Callers callers;
};

constexpr std::array<NamedCallers, 3> kCallers = {{
    {"silent", {"callers silent and not listening (the telephone tool between its keys)", CallerSound::Silent, false}},
    {"line",
     {"callers listening, a quiet line's noise coming in (a line carrying audio both ways)", CallerSound::QuietLine,
      true}},
    {"talking",
     {"callers listening and talking throughout (the key detector's full work)", CallerSound::Talking, true}},
}};

struct Options {
  int seconds = 5;
  int tries = 3;
  int ports = 2000;
  int threads = 1;
  int cpu = -1;
  std::filesystem::path recordings;
  std::string only;
  const NamedCallers* callers = nullptr;  // null: all of them in 1, the line in 3
  bool sampleWriter = false;
};

const NamedCallers* callersNamed(const std::string& name) {
  for (const auto& c : kCallers)
    if (name == c.option) return &c;
  return nullptr;
}

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    bool ok = true;
    if (arg == "--seconds" && hasValue)
      o.seconds = std::max(1, std::atoi(argv[++i]));
    else if (arg == "--tries" && hasValue)
      o.tries = std::max(1, std::atoi(argv[++i]));
    else if (arg == "--ports" && hasValue)
      o.ports = std::clamp(std::atoi(argv[++i]), 1, board::driver::kMaxPorts);
    else if (arg == "--threads" && hasValue)
      o.threads = std::clamp(std::atoi(argv[++i]), 1, board::driver::kMaxMediaThreads);
    else if (arg == "--cpu" && hasValue)
      o.cpu = std::atoi(argv[++i]);
    else if (arg == "--recordings" && hasValue)
      o.recordings = argv[++i];
    else if (arg == "--only" && hasValue)
      o.only = argv[++i];
    else if (arg == "--sample-writer")
      o.sampleWriter = true;
    else if (arg == "--callers" && hasValue)
      ok = (o.callers = callersNamed(argv[++i])) != nullptr;
    else
      ok = false;
    if (!ok) {
      std::fprintf(stderr,
                   "usage: bench_media [--seconds N] [--tries N] [--ports N] [--threads N] [--cpu N] "
                   "[--recordings DIR] [--only cost|memory|capacity] [--callers silent|line|talking] "
                   "[--sample-writer]\n");
      std::exit(2);
    }
  }
  return o;
}

struct Cpus {
  int threads = 1;         // the board's media threads
  std::vector<int> media;  // one per media thread, as far as they go
  std::vector<int> others;
};

std::string cpuList(const std::vector<int>& cpus) {
  std::string text;
  for (int cpu : cpus) text += (text.empty() ? "" : ",") + std::to_string(cpu);
  return text;
}

// What one timed run of the board gave.
struct BoardRun {
  int ports = 0;
  std::size_t frames = 0;
  Spread wake_ns, out_ns;
  double p999Out_ns = 0;
  double cpuPerPort_ns = 0;  // every media thread's median frame, together
  std::uint64_t skipped = 0;
  double writerLag_ms = 0;
  double writerCpuPerCallSecond_ms = -1;  // negative: not measured
  double writerKernelShare = -1;          // of it, the kernel's; negative: not known
  bool writerSampled = false;             // that share sampled on the writer's CPU clock, not ticks
  std::uint64_t refused_samples = 0;
  bool pinned = false;
  int answered = 0;
  // Where a frame's time went beyond its work: its CPU, and the rest from wake to last frame out
  // (preempted, interrupted, or the hypervisor running something else).
  Spread frameCpu_ns, offCpu_ns;
  ThreadCounters media, writer;  // over the timed seconds
  std::int64_t mediaSteal_ms = 0;

  bool onTime() const { return frames > 0 && skipped == 0 && out_ns.max <= kDeadline_ns; }
};

// The board with `ports` calls speaking, timed for `seconds`; a media thread on each of cpus.media.
std::optional<BoardRun> runBoard(LoadedBoard& loaded, int ports, const Callers& callers, int seconds, const Cpus& cpus,
                                 bool sampleWriter = false) {
  const std::size_t frames = static_cast<std::size_t>(seconds) * 1000 / board::kFrame_ms;
  auto log = std::make_shared<FrameLog>(frames + 16, cpus.media);
  std::string why;
  if (!loaded.start(ports, cpus.threads, log, why)) {
    std::printf("  the board did not start with %d ports: %s\n", ports, why.c_str());
    return std::nullopt;
  }
  BoardRun run;
  run.ports = ports;
  loaded.answerAll();
  for (int port = 1; port <= ports; ++port)
    if (loaded.board().lines()->line(port).session()) ++run.answered;
  loaded.startCallers(callers);
  loaded.speak(kStagger_frames);
  std::this_thread::sleep_for(kSettle);
  {
    RecordingLag lag(loaded.board(), ports, 64, sampleWriter);
    const auto mediaTids = threadsNamed("ktx-media");
    auto writerTids = threadsNamed("ktx-gravacao");
    for (pid_t disk : threadsNamed("ktx-disco")) writerTids.push_back(disk);
    const auto mediaBefore = threadCounters(mediaTids);
    const auto writerBefore = threadCounters(writerTids);
    const auto stealBefore = steal_ms(cpus.media);
    log->begin();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    log->end();
    run.media = threadCounters(mediaTids).since(mediaBefore);
    run.writer = threadCounters(writerTids).since(writerBefore);
    run.mediaSteal_ms = steal_ms(cpus.media) - stealBefore;
    run.writerLag_ms = lag.worst_ms();
    const double writerCpu_ms = lag.writerCpu_ms();
    if (writerCpu_ms >= 0) run.writerCpuPerCallSecond_ms = writerCpu_ms / (static_cast<double>(ports) * seconds);
    run.writerKernelShare = lag.writerKernelShare();
    run.writerSampled = lag.writerSampled();
  }
  run.refused_samples = loaded.callers()->refused_samples();
  loaded.stop();  // the media thread has stopped: the log is complete

  // Every thread's frames count for lateness; the CPU is each thread's median frame, summed.
  std::vector<std::int64_t> wake, out, frameCpu, offCpu;
  double cpu_ns = 0;
  run.pinned = log->lanesUsed() == static_cast<std::size_t>(std::min(cpus.threads, ports));
  for (std::size_t l = 0; l < log->lanesUsed(); ++l) {
    const auto& lane = log->lanes()[l];
    std::vector<std::int64_t> cpu;
    for (const auto& f : lane.frames) {
      wake.push_back(f.wakeLateness_ns);
      out.push_back(f.frameOut_ns);
      cpu.push_back(f.cpu_ns);
      frameCpu.push_back(f.cpu_ns);
      offCpu.push_back(f.offCpu_ns);
    }
    run.frames = std::max(run.frames, lane.frames.size());
    run.skipped += lane.skipped;
    run.pinned = run.pinned && lane.pinned;
    cpu_ns += percentile(cpu, 50);
  }
  run.wake_ns = spreadOf(wake);
  run.out_ns = spreadOf(out);
  run.frameCpu_ns = spreadOf(frameCpu);
  run.offCpu_ns = spreadOf(offCpu);
  run.p999Out_ns = percentile(out, 99.9);
  run.cpuPerPort_ns = cpu_ns / ports;
  return run;
}

void printRunHeader() {
  std::printf(
      "   ports try frames |  wake lateness ms    |  frame out after its slot ms | us/port | skip | writer lag ms |\n");
  std::printf(
      "                    |   p50    p99    max  |    p50     p99     max       |  (p50)  |      |               |\n");
}

void printRun(const BoardRun& r, int attempt, const char* verdict) {
  std::printf("  %6d  %2d %6zu | %5.3f  %5.3f %6.3f | %6.3f  %6.3f  %6.3f       | %7.3f | %4llu | %13.0f | %s%s%s\n",
              r.ports, attempt, r.frames, r.wake_ns.p50 / kMs, r.wake_ns.p99 / kMs, r.wake_ns.max / kMs,
              r.out_ns.p50 / kMs, r.out_ns.p99 / kMs, r.out_ns.max / kMs, r.cpuPerPort_ns / kUs,
              static_cast<unsigned long long>(r.skipped), r.writerLag_ms, verdict, r.pinned ? "" : " (NOT PINNED)",
              r.answered == r.ports ? "" : " (NOT EVERY CALL ANSWERED)");
  std::printf(
      "          a frame's CPU p50 %.3f p99 %.3f max %.3f ms, off CPU p50 %.3f p99 %.3f max %.3f ms; media threads:"
      " %lld preempted, %lld slept, %lld+%lld page faults, %.1f ms runnable unrun, %lld ms stolen;"
      " writer: %lld preempted, %lld faults\n",
      r.frameCpu_ns.p50 / kMs, r.frameCpu_ns.p99 / kMs, r.frameCpu_ns.max / kMs, r.offCpu_ns.p50 / kMs,
      r.offCpu_ns.p99 / kMs, r.offCpu_ns.max / kMs, static_cast<long long>(r.media.involuntarySwitches),
      static_cast<long long>(r.media.voluntarySwitches), static_cast<long long>(r.media.minorFaults),
      static_cast<long long>(r.media.majorFaults), static_cast<double>(r.media.runQueueWait_ns) / kMs,
      static_cast<long long>(r.mediaSteal_ms), static_cast<long long>(r.writer.involuntarySwitches),
      static_cast<long long>(r.writer.minorFaults + r.writer.majorFaults));
  if (r.refused_samples > 0)
    std::printf("          the lines had no room for %llu samples of the callers' audio\n",
                static_cast<unsigned long long>(r.refused_samples));
  std::fflush(stdout);
}

struct BareCost {
  double likeTheBoard_ns = 0;  // per port, median frame
  double copyOnly_ns = 0;
  // Its whole frame, all ports: how much a frame of the same work spreads on this machine.
  double frameP50_ns = 0, frameP99_ns = 0, frameMax_ns = 0;
};

// The bare minimum at `ports` for these callers, on the first media CPU: CPU per port of the
// median frame, of the board's work and of the older copy-only yardstick.
BareCost bareMinimumPerPort(int ports, const std::vector<board::PcmPtr>& phrases, int seconds, const Cpus& cpus,
                            const Callers& callers) {
  BareMinimum bare(ports, phrases, board::audioio::RecordingTrack::kBuffer_samples, callers);
  pinThread(0, {cpus.media.front()});
  const int settle = static_cast<int>(std::chrono::milliseconds(kSettle).count() / board::kFrame_ms);
  const int frames = seconds * 1000 / board::kFrame_ms;
  BareCost cost;
  bare.run(settle, BareWork::LikeTheBoard);
  const auto likeTheBoard = bare.run(frames, BareWork::LikeTheBoard);
  cost.likeTheBoard_ns = percentile(likeTheBoard, 50) / ports;
  cost.frameP50_ns = percentile(likeTheBoard, 50);
  cost.frameP99_ns = percentile(likeTheBoard, 99);
  cost.frameMax_ns = maxOf(likeTheBoard);
  bare.run(settle, BareWork::CopyOnly);
  cost.copyOnly_ns = percentile(bare.run(frames, BareWork::CopyOnly), 50) / ports;
  pinThread(0, cpus.others);
  return cost;
}

void measureCost(LoadedBoard& loaded, const Options& o, const Cpus& cpus) {
  std::printf("\n1. CPU per port per frame at %d ports, %d media thread(s) on CPU %s, %d s per run, %d runs each\n",
              o.ports, cpus.threads, cpuList(cpus.media).c_str(), o.seconds, o.tries);
  std::printf("   board: simulated lines, in-band key detection, two-channel recording to %s;\n",
              loaded.recordingFolder().c_str());
  std::printf("   bare minimum, right after each run, on one thread: the board's work for these callers and no\n");
  std::printf("   more (take in what came, detect nothing, record both halves, send a cached phrase, onto the\n");
  std::printf("   line if the caller listens); and the older copy-only one (copy the phrase into the frame and\n");
  std::printf("   into a recording queue, nothing else)\n");
  const auto phrases = loaded.phrases();
  for (const auto& named : kCallers) {
    if (o.callers && o.callers != &named) continue;
    std::printf("\n   %s:\n", named.callers.description);
    std::vector<double> boardCost, bareCost, copyCost, ratio, copyRatio, outP999, outMax, lag, writerCpu, writerUser,
        writerKernel;
    printRunHeader();
    for (int t = 1; t <= o.tries; ++t) {
      const auto run = runBoard(loaded, o.ports, named.callers, o.seconds, cpus, o.sampleWriter);
      if (!run) return;
      printRun(*run, t, run->onTime() ? "all out <= 1 ms" : "LATE");
      const auto bare = bareMinimumPerPort(o.ports, phrases, o.seconds, cpus, named.callers);
      std::printf(
          "          bare minimum: %.3f us/port, board / bare minimum %.2f; copy-only %.3f us/port, board / it "
          "%.2f; frame out p99.9 %.3f ms\n"
          "          bare minimum's frame CPU p50 %.3f p99 %.3f max %.3f ms\n",
          bare.likeTheBoard_ns / kUs, run->cpuPerPort_ns / bare.likeTheBoard_ns, bare.copyOnly_ns / kUs,
          run->cpuPerPort_ns / bare.copyOnly_ns, run->p999Out_ns / kMs, bare.frameP50_ns / kMs, bare.frameP99_ns / kMs,
          bare.frameMax_ns / kMs);
      boardCost.push_back(run->cpuPerPort_ns);
      bareCost.push_back(bare.likeTheBoard_ns);
      copyCost.push_back(bare.copyOnly_ns);
      ratio.push_back(run->cpuPerPort_ns / bare.likeTheBoard_ns);
      copyRatio.push_back(run->cpuPerPort_ns / bare.copyOnly_ns);
      outP999.push_back(run->p999Out_ns);
      outMax.push_back(run->out_ns.max);
      lag.push_back(run->writerLag_ms);
      if (run->writerCpuPerCallSecond_ms >= 0) writerCpu.push_back(run->writerCpuPerCallSecond_ms);
      if (run->writerCpuPerCallSecond_ms >= 0 && run->writerKernelShare >= 0) {
        writerKernel.push_back(run->writerCpuPerCallSecond_ms * run->writerKernelShare);
        writerUser.push_back(run->writerCpuPerCallSecond_ms * (1 - run->writerKernelShare));
        std::printf("          recording writer: %.2f us of CPU per call-second, %.0f%% of it the kernel's (%s)\n",
                    run->writerCpuPerCallSecond_ms * 1e3, 100 * run->writerKernelShare,
                    run->writerSampled ? "sampled every 250 us of its CPU" : "from the scheduler's ticks");
      }
    }
    const auto range = [](std::vector<double> v, double scale) {
      std::sort(v.begin(), v.end());
      char text[64];
      std::snprintf(text, sizeof text, "%.3f/%.3f/%.3f", v.front() / scale, median(v) / scale, v.back() / scale);
      return std::string(text);
    };
    std::printf(
        "  min/median/max of %d: board %s us/port; bare minimum %s us/port, ratio %s; copy-only %s us/port,"
        " ratio %s\n",
        o.tries, range(boardCost, kUs).c_str(), range(bareCost, kUs).c_str(), range(ratio, 1).c_str(),
        range(copyCost, kUs).c_str(), range(copyRatio, 1).c_str());
    std::printf(
        "  frame out after its slot p99.9 %s ms, max %s ms; recording writer at most %.0f ms behind (median;"
        " its queue holds %.0f ms)\n",
        range(outP999, kMs).c_str(), range(outMax, kMs).c_str(), median(lag),
        board::audioio::RecordingTrack::kBuffer_samples * 1000.0 / (2.0 * board::kSampleRate_hz));
    std::printf("  recording writer: at most %s ms behind, its threads %s us of CPU per call-second\n",
                range(lag, 1).c_str(), writerCpu.empty() ? "n/a" : range(writerCpu, 1e-3).c_str());
    if (!writerKernel.empty())
      std::printf("  recording writer per call-second: kernel %s us, user %s us\n", range(writerKernel, 1e-3).c_str(),
                  range(writerUser, 1e-3).c_str());
  }
}

// Heap and resident memory once the board has settled.
struct Memory {
  std::size_t heap = 0, resident = 0;
};
Memory settled() {
  std::this_thread::sleep_for(200ms);
  return {heapInUse_bytes(), resident_bytes()};
}

void measureMemory(LoadedBoard& loaded, const Options& o, const Cpus& cpus) {
  std::printf("\n2. Memory (heap the allocator handed out; resident set), %d ports\n", o.ports);
  // Every phrase in the cache first, so that the figures are the ports' and the calls' own.
  runBoard(loaded, std::min(o.ports, 64), kCallers[0].callers, 1, cpus);

  std::string why;
  auto log = std::make_shared<FrameLog>(0, std::vector<int>());
  if (!loaded.start(1, 1, log, why)) return;
  const Memory one = settled();
  loaded.stop();
  log = std::make_shared<FrameLog>(0, std::vector<int>());
  if (!loaded.start(o.ports, cpus.threads, log, why)) return;
  const Memory idle = settled();
  loaded.answerAll();
  const Memory calls = settled();
  loaded.speak(1);
  const Memory speaking = settled();
  // A recording's memory comes and goes with its writes: what it holds once several have gone.
  std::this_thread::sleep_for(std::chrono::seconds(kRecordedFor_s));
  const Memory recorded = settled();
  loaded.stop();

  const auto perPort = [&](std::size_t a, std::size_t b, int n) {
    return (static_cast<double>(b) - static_cast<double>(a)) / n / 1024.0;
  };
  std::printf("  idle port:                     heap %7.1f KiB   resident %7.1f KiB\n",
              perPort(one.heap, idle.heap, o.ports - 1), perPort(one.resident, idle.resident, o.ports - 1));
  std::printf("  call with recording:           heap %7.1f KiB   resident %7.1f KiB (on top of its port)\n",
              perPort(idle.heap, calls.heap, o.ports), perPort(idle.resident, calls.resident, o.ports));
  std::printf("  speaking call (30-item list):  heap %7.1f KiB   resident %7.1f KiB (on top of its port)\n",
              perPort(idle.heap, speaking.heap, o.ports), perPort(idle.resident, speaking.resident, o.ports));
  std::printf("  the same, recorded for %d s:    heap %7.1f KiB   resident %7.1f KiB (on top of its port)\n",
              kRecordedFor_s, perPort(idle.heap, recorded.heap, o.ports),
              perPort(idle.resident, recorded.resident, o.ports));
}

// Every try at `ports` on time; stops at the first that is not.
bool holds(LoadedBoard& loaded, int ports, const Options& o, const Cpus& cpus, const Callers& callers) {
  for (int t = 1; t <= o.tries; ++t) {
    const auto run = runBoard(loaded, ports, callers, o.seconds, cpus);
    if (!run) return false;
    const bool ok = run->onTime() && run->answered == ports;
    printRun(*run, t, ok ? "holds" : "FAILS");
    if (!ok) return false;
  }
  return true;
}

void searchCapacity(LoadedBoard& loaded, const Options& o, const Cpus& cpus) {
  const Callers& callers = (o.callers ? o.callers : &kCallers[1])->callers;
  std::printf("\n3. Largest port count with every port's frame out within 1 ms of its deadline for the whole\n");
  std::printf("   run, in each of %d tries of %d s, %d media thread(s) on CPU %s (bisection up to the board's %d);\n",
              o.tries, o.seconds, cpus.threads, cpuList(cpus.media).c_str(), board::driver::kMaxPorts);
  std::printf("   %s:\n", callers.description);
  printRunHeader();
  int good = 0;
  int bad = board::driver::kMaxPorts + 1;
  int ports = board::driver::kMaxPorts;
  while (bad - good > std::max(8, good / 50)) {
    if (holds(loaded, ports, o, cpus, callers))
      good = ports;
    else
      bad = ports;
    ports = (good + bad) / 2;
  }
  if (good == board::driver::kMaxPorts)
    std::printf("  holds at %d ports, the most the board takes\n", good);
  else
    std::printf("  largest that holds: %d ports (fails at %d)\n", good, bad);
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv) {
  using namespace bench;
  const Options options = parse(argc, argv);
  const CpuLoad load;
  const std::string loadBefore = loadAverage();
  const auto allowed = allowedCpus();
  Cpus cpus;
  cpus.threads = options.threads;
  const auto threads = static_cast<std::size_t>(options.threads);
  cpus.media = options.cpu >= 0 && threads == 1 ? std::vector<int>{options.cpu} : idlestCpus(allowed, threads);
  // Fewer CPUs than threads: the rest run where the scheduler puts them (the log says so).
  for (int cpu : allowed)
    if (std::find(cpus.media.begin(), cpus.media.end(), cpu) == cpus.media.end()) cpus.others.push_back(cpu);
  const bool shared = cpus.others.empty();
  if (shared) cpus.others = allowed;
  pinThread(0, cpus.others);  // the board's other threads, started from here, stay off the media CPUs
  std::printf(
      "bench_media: %d media thread(s) on CPU %s, the rest on %zu %s CPUs; %u CPUs online, %zu usable;"
      " load average %s\n",
      options.threads, cpuList(cpus.media).c_str(), cpus.others.size(), shared ? "of the same" : "other",
      std::thread::hardware_concurrency(), allowed.size(), loadBefore.c_str());
  if (cpus.media.size() < threads)
    std::printf("  only %zu CPUs for %zu media threads: the runs below say NOT PINNED\n", cpus.media.size(), threads);

  LoadedBoard loaded(options.recordings);
  if (options.only.empty() || options.only == "cost") measureCost(loaded, options, cpus);
  if (options.only.empty() || options.only == "memory") measureMemory(loaded, options, cpus);
  if (options.only.empty() || options.only == "capacity") searchCapacity(loaded, options, cpus);
  std::printf("\nmachine: all CPUs %.0f%% busy over the bench; load average now %s\n", 100.0 * load.busySinceStart(),
              loadAverage().c_str());
  return 0;
}
