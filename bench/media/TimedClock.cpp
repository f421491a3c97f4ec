// SPDX-License-Identifier: BSD-3-Clause
#include "TimedClock.h"

#include <ctime>

namespace bench {

std::int64_t threadCpu_ns() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

void TimedClock::start() {
  inFrame_ = false;
  clock_.start();
}

bool TimedClock::waitNextFrame() {
  // The engine comes back here right after the last port's frame went out.
  if (inFrame_ && log_->recording()) {
    const auto out = std::chrono::steady_clock::now() - clock_.lastDeadline();
    log_->add({wakeLateness_ns_, std::chrono::nanoseconds(out).count(), threadCpu_ns() - cpuAtWake_ns_});
  }
  const auto skippedBefore = clock_.skippedFrames();
  inFrame_ = clock_.waitNextFrame();
  if (!inFrame_) return false;
  if (log_->recording()) log_->addSkipped(clock_.skippedFrames() - skippedBefore);
  wakeLateness_ns_ = std::chrono::nanoseconds(clock_.lastLateness()).count();
  cpuAtWake_ns_ = threadCpu_ns();
  return true;
}

}  // namespace bench
