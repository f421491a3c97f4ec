// How fast the media engine is on this machine:
//  1. the cost of play() on the calling thread, and the delay from play() to its first frame;
//  2. how many ports one media thread keeps speaking in real time, with and without
//     in-band DTMF detection on every line.
// Usage: bench_media [--seconds N] [--cpu N] [--max-ports N] [--no-detection] [--fifo]
// Without --cpu the media thread goes to the CPU that was idlest just before the run.
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "MeasuringClock.h"
#include "SpandspDigitDetector.h"
#include "media/MediaEngine.h"

namespace board::media::bench {
namespace {

using Clock_t = std::chrono::steady_clock;
using namespace std::chrono_literals;

struct Options {
  int seconds = 5;
  int cpu = -1;
  int maxPorts = 512'000;
  bool detection = true;
  bool fifo = false;
};

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--seconds" && hasValue)
      o.seconds = std::max(1, std::atoi(argv[++i]));
    else if (arg == "--cpu" && hasValue)
      o.cpu = std::atoi(argv[++i]);
    else if (arg == "--max-ports" && hasValue)
      o.maxPorts = std::atoi(argv[++i]);
    else if (arg == "--no-detection")
      o.detection = false;
    else if (arg == "--fifo")
      o.fifo = true;
    else {
      std::fprintf(stderr, "usage: bench_media [--seconds N] [--cpu N] [--max-ports N] [--no-detection] [--fifo]\n");
      std::exit(2);
    }
  }
  return o;
}

std::vector<int> allowedCpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::vector<int> cpus;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
  return cpus;
}

std::vector<long long> idleTicksPerCpu() {
  std::ifstream in("/proc/stat");
  std::vector<long long> idle;
  std::string name;
  while (in >> name && name.rfind("cpu", 0) == 0) {
    long long user, nice, system, idleTicks;
    in >> user >> nice >> system >> idleTicks;
    in.ignore(1024, '\n');
    if (name != "cpu") idle.push_back(idleTicks);
  }
  return idle;
}

// Other work on a shared machine would show up as lateness, so take the quietest CPU.
int idlestCpu(const std::vector<int>& allowed) {
  const auto before = idleTicksPerCpu();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const auto after = idleTicksPerCpu();
  int best = allowed.empty() ? -1 : allowed.back();
  long long bestIdle = -1;
  for (int cpu : allowed) {
    const auto i = static_cast<std::size_t>(cpu);
    if (i >= before.size() || i >= after.size()) continue;
    if (after[i] - before[i] > bestIdle) {
      bestIdle = after[i] - before[i];
      best = cpu;
    }
  }
  return best;
}

// The calling thread, and threads it starts from now on.
bool pinTo(int cpu) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  return sched_setaffinity(0, sizeof set, &set) == 0;
}

double percentile(std::vector<std::int64_t> values, double p) {
  if (values.empty()) return 0;
  const auto k = static_cast<std::size_t>(p / 100.0 * static_cast<double>(values.size() - 1) + 0.5);
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(k), values.end());
  return static_cast<double>(values[k]);
}

double maxOf(const std::vector<std::int64_t>& values) {
  return values.empty() ? 0 : static_cast<double>(*std::max_element(values.begin(), values.end()));
}

constexpr double kUs = 1e3;
constexpr double kMs = 1e6;

class QuietListener final : public EngineListener {
 public:
  void onDigit(int, int) override {}
  void onPlayFinished(int, std::uint64_t, PlayEnd) override {}
};

// As cheap as a line gets, while still touching what it is sent.
class CheapLine final : public PortIo {
 public:
  explicit CheapLine(const Pcm* incoming) : incoming_(incoming) {}
  void sendFrame(std::span<const Sample> frame) override { checksum_ += frame.front() ^ frame.back(); }
  bool receiveFrame(std::span<Sample> frame) override {
    if (!incoming_) return false;
    std::copy_n(incoming_->begin(), frame.size(), frame.begin());
    return true;
  }
  long checksum() const { return checksum_; }

 private:
  const Pcm* incoming_;
  long checksum_ = 0;
};

// Notes when a frame starting with the marker first goes out after arm().
class MarkerLine final : public PortIo {
 public:
  static constexpr Sample kMarker = 12345;
  void arm() { armedAt_ns_ = Clock_t::now().time_since_epoch().count(); delay_ns_ = -1; }
  std::int64_t delay_ns() const { return delay_ns_; }
  void sendFrame(std::span<const Sample> frame) override {
    if (delay_ns_ < 0 && frame.front() == kMarker)
      delay_ns_ = Clock_t::now().time_since_epoch().count() - armedAt_ns_;
  }
  bool receiveFrame(std::span<Sample>) override { return false; }

 private:
  std::atomic<std::int64_t> armedAt_ns_{0};
  std::atomic<std::int64_t> delay_ns_{0};
};

// 64 different 10 s clips, so the ports do not all read the same cache lines.
std::vector<PcmPtr> makeClips() {
  std::vector<PcmPtr> clips;
  std::mt19937 random(7);
  std::uniform_int_distribution<int> level(-8000, 8000);
  for (int c = 0; c < 64; ++c) {
    auto pcm = std::make_shared<Pcm>(samplesForMs(10'000));
    for (auto& s : *pcm) s = static_cast<Sample>(level(random));
    clips.push_back(std::move(pcm));
  }
  return clips;
}

PlayRequest longPlay(const PcmPtr& clip, std::uint64_t id) {
  PlayRequest request;
  request.id = id;
  for (int i = 0; i < 3; ++i) request.segments.push_back(Segment::clip(clip));  // longer than any run
  return request;
}

void measurePlayCalls(const std::vector<PcmPtr>& clips, int mediaCpu, int callerCpu, bool fifo) {
  constexpr int kPorts = 2000;
  constexpr int kCalls = 5000;
  pinTo(mediaCpu);
  MeasuringClock clock(16, fifo);
  QuietListener listener;
  MediaEngine engine(kPorts, clock, listener);
  std::vector<std::shared_ptr<CheapLine>> lines;
  for (int port = 0; port < kPorts - 1; ++port) {
    lines.push_back(std::make_shared<CheapLine>(nullptr));
    engine.attach(port, lines.back());
    engine.play(port, longPlay(clips[static_cast<std::size_t>(port) % clips.size()], 1));
  }
  auto marker = std::make_shared<MarkerLine>();
  engine.attach(kPorts - 1, marker);  // served last in every frame: the worst place
  engine.start();
  if (callerCpu >= 0) pinTo(callerCpu);
  std::this_thread::sleep_for(200ms);

  auto timeCalls = [&](std::chrono::microseconds gap) {
    std::vector<PlayRequest> requests;
    requests.reserve(kCalls);
    for (int i = 0; i < kCalls; ++i) requests.push_back(longPlay(clips[static_cast<std::size_t>(i) % clips.size()], 2));
    std::vector<std::int64_t> cost_ns;
    cost_ns.reserve(kCalls);
    for (int i = 0; i < kCalls; ++i) {
      const int port = i % (kPorts - 1);
      const auto t0 = Clock_t::now();
      engine.play(port, std::move(requests[static_cast<std::size_t>(i)]));
      cost_ns.push_back((Clock_t::now() - t0).count());
      if (gap.count() > 0) std::this_thread::sleep_for(gap);
    }
    std::printf("  play() %-26s median %6.2f us  p99 %6.2f us  max %7.1f us  (%d calls)\n",
                gap.count() > 0 ? "every 200 us:" : "back to back:", percentile(cost_ns, 50) / kUs,
                percentile(cost_ns, 99) / kUs, maxOf(cost_ns) / kUs, kCalls);
  };
  timeCalls(200us);
  timeCalls(0us);
  std::this_thread::sleep_for(100ms);

  const auto markerClip = std::make_shared<Pcm>(kFrameSamples, MarkerLine::kMarker);
  std::mt19937 random(11);
  std::uniform_int_distribution<int> pause_us(0, 25'000);
  std::vector<std::int64_t> delay_ns;
  int lost = 0;
  for (int trial = 0; trial < 200; ++trial) {
    std::this_thread::sleep_for(std::chrono::microseconds(pause_us(random)));
    marker->arm();
    engine.play(kPorts - 1, PlayRequest{{Segment::clip(markerClip)}, 0, 3});
    const auto giveUp = Clock_t::now() + 200ms;
    while (marker->delay_ns() < 0 && Clock_t::now() < giveUp) std::this_thread::sleep_for(200us);
    if (marker->delay_ns() < 0)
      ++lost;
    else
      delay_ns.push_back(marker->delay_ns());
  }
  engine.stop();
  std::printf("  play() to first frame on the line (%d busy ports, port served last): median %.2f ms  p99 %.2f ms  max %.2f ms%s\n",
              kPorts - 1, percentile(delay_ns, 50) / kMs, percentile(delay_ns, 99) / kMs, maxOf(delay_ns) / kMs,
              lost ? "  SOME NEVER ARRIVED" : "");
}

struct PortsResult {
  bool realTime;   // woke on time (p99 <= 1 ms) and never skipped a frame
  bool within1ms;  // even the last port's frame went out within 1 ms of its deadline (p99)
};

PortsResult measurePorts(int ports, const Options& options, const std::vector<PcmPtr>& clips, bool detection) {
  const std::size_t frames = static_cast<std::size_t>(options.seconds) * 1000 / kFrame_ms;
  MeasuringClock clock(frames + 8, options.fifo);
  QuietListener listener;
  DetectorFactory detectors;
  if (detection) detectors = [] { return std::make_unique<SpandspDigitDetector>(); };
  MediaEngine engine(ports, clock, listener, detectors);

  // Line noise at about -40 dBm0, so the detector has real work and finds no key.
  Pcm noise(kFrameSamples);
  std::mt19937 random(5);
  std::uniform_int_distribution<int> level(-60, 60);
  for (auto& s : noise) s = static_cast<Sample>(level(random));

  std::vector<std::shared_ptr<CheapLine>> lines;
  lines.reserve(static_cast<std::size_t>(ports));
  for (int port = 0; port < ports; ++port) {
    lines.push_back(std::make_shared<CheapLine>(detection ? &noise : nullptr));
    engine.attach(port, lines.back());
    engine.play(port, longPlay(clips[static_cast<std::size_t>(port) % clips.size()], 1));
  }
  engine.start();
  std::this_thread::sleep_for(300ms);
  clock.beginRecording();
  std::this_thread::sleep_for(std::chrono::seconds(options.seconds));
  engine.stop();
  if (options.fifo && !clock.gotRealTimePriority()) std::printf("  (SCHED_FIFO refused, ran at normal priority)\n");

  std::vector<std::int64_t> wake, finish, cpu;
  for (const auto& f : clock.frames()) {
    wake.push_back(f.wakeLateness_ns);
    finish.push_back(f.finishLateness_ns);
    cpu.push_back(f.cpu_ns);
  }
  const auto skipped = clock.skippedWhileRecording();
  const PortsResult result{percentile(wake, 99) <= kMs && skipped == 0, percentile(finish, 99) <= kMs};
  std::printf("%8d %6zu | %6.3f %6.3f %7.3f | %6.3f %6.3f %7.3f | %7.3f %7.3f | %5.1f | %4llu | %s%s\n", ports,
              wake.size(), percentile(wake, 50) / kMs, percentile(wake, 99) / kMs, maxOf(wake) / kMs,
              percentile(finish, 50) / kMs, percentile(finish, 99) / kMs, maxOf(finish) / kMs,
              percentile(cpu, 50) / kMs, percentile(cpu, 99) / kMs,
              percentile(cpu, 50) / static_cast<double>(ports), static_cast<unsigned long long>(skipped),
              result.realTime ? "real time" : "FALLS BEHIND", result.within1ms ? ", all sent <= 1 ms" : "");
  std::fflush(stdout);
  return result;
}

void scalePorts(const Options& options, const std::vector<PcmPtr>& clips, bool detection) {
  std::printf("\nPorts speaking at once, one media thread, %d s each%s:\n", options.seconds,
              detection ? ", spandsp DTMF detection on every line" : ", no detection");
  std::printf("   ports frames |   wake lateness ms   | last send after deadline ms | CPU/frame ms    | ns/port | skip |\n");
  std::printf("                |    p50    p99     max |    p50    p99     max |     p50     p99 |       |      |\n");
  int bestRealTime = 0;
  int bestWithin1ms = 0;
  constexpr int kFirstPorts = 500;
  for (int ports = kFirstPorts; ports <= options.maxPorts; ports *= 2) {
    // A shared machine has bad moments; a size fails only if a second try fails too.
    auto result = measurePorts(ports, options, clips, detection);
    const bool within1msStillLikely = ports == kFirstPorts || bestWithin1ms == ports / 2;
    if (!result.realTime || (!result.within1ms && within1msStillLikely)) {
      const auto again = measurePorts(ports, options, clips, detection);
      result.realTime = result.realTime || again.realTime;
      result.within1ms = (result.realTime && result.within1ms) || (again.realTime && again.within1ms);
    }
    if (result.realTime) bestRealTime = ports;
    if (result.within1ms) bestWithin1ms = ports;
    if (!result.realTime) break;
  }
  std::printf("  largest N in real time (p99 wake lateness <= 1 ms, no frame skipped): %d\n", bestRealTime);
  std::printf("  largest N with every port's frame out within 1 ms of its deadline (p99): %d\n", bestWithin1ms);
}

std::string loadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string line;
  std::getline(in, line);
  return line;
}

}  // namespace
}  // namespace board::media::bench

int main(int argc, char** argv) {
  using namespace board::media::bench;
  const Options options = parse(argc, argv);
  const auto cpus = allowedCpus();
  const int mediaCpu = options.cpu >= 0 ? options.cpu : idlestCpu(cpus);
  const int callerCpu = cpus.size() > 1 ? (cpus.front() == mediaCpu ? cpus[1] : cpus.front()) : -1;
  const bool pinned = mediaCpu >= 0 && pinTo(mediaCpu);
  std::printf("bench_media: media thread on CPU %d (%s), %s priority, %u CPUs online, load average %s\n",
              mediaCpu, pinned ? "pinned" : "not pinned", options.fifo ? "SCHED_FIFO" : "normal",
              std::thread::hardware_concurrency(), loadAverage().c_str());
  const auto clips = makeClips();

  std::printf("\nplay() on the calling thread (CPU %d) while 2000 ports speak:\n", callerCpu);
  measurePlayCalls(clips, mediaCpu, callerCpu, options.fifo);
  pinTo(mediaCpu);

  scalePorts(options, clips, false);
  if (options.detection) scalePorts(options, clips, true);
  return 0;
}
