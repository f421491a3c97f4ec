#include "MeasuringClock.h"

#include <pthread.h>
#include <sched.h>

#include <ctime>

namespace board::media::bench {

namespace {

// The whole process, to the microsecond: while frames are timed every other thread sleeps.
// (Per-thread rusage only counts scheduler ticks, far too coarse for a frame.)
std::int64_t cpu_ns() {
  return static_cast<std::int64_t>(std::clock()) * (1'000'000'000 / CLOCKS_PER_SEC);
}

}  // namespace

MeasuringClock::MeasuringClock(std::size_t framesToKeep, bool realTimePriority) : wantRealTime_(realTimePriority) {
  frames_.reserve(framesToKeep);
}

void MeasuringClock::start() {
  frames_.clear();
  recording_ = false;
  recorded_ = false;
  inFrame_ = false;
  triedRealTime_ = false;
  clock_.start();
}

bool MeasuringClock::waitNextFrame() {
  if (wantRealTime_ && !triedRealTime_) {
    triedRealTime_ = true;
    const sched_param priority{.sched_priority = 50};
    gotRealTime_ = pthread_setschedparam(pthread_self(), SCHED_FIFO, &priority) == 0;
  }
  if (recording_ && !recorded_) {
    recorded_ = true;
    skippedBefore_ = clock_.skippedFrames();
  } else if (recorded_ && inFrame_ && frames_.size() < frames_.capacity()) {
    const auto finished = std::chrono::steady_clock::now() - clock_.lastDeadline();
    frames_.push_back({wakeLateness_.count(), std::chrono::nanoseconds(finished).count(),
                       cpu_ns() - cpuAtWake_ns_});
  }
  inFrame_ = clock_.waitNextFrame();
  wakeLateness_ = clock_.lastLateness();
  cpuAtWake_ns_ = cpu_ns();
  return inFrame_;
}

}  // namespace board::media::bench
