// SPDX-License-Identifier: BSD-3-Clause
#include "media/RealClock.h"

namespace board::media {

// Paces a waiting thread against absolute deadlines and lets another thread end the wait early.
// start() re-bases the deadlines, waitNextFrame() claims one per frame, and waitWithinFrame()
// measures its offset from the deadline last claimed.
RealClock::RealClock(std::chrono::milliseconds period, int maxFramesBehind) : deadlines_(period, maxFramesBehind) {}

void RealClock::start() {
  std::lock_guard lock(mutex_);
  stopped_ = false;
  deadlines_.restart(std::chrono::steady_clock::now());
}

bool RealClock::waitNextFrame() {
  std::unique_lock lock(mutex_);
  if (wake_.wait_until(lock, deadlines_.next(), [this] { return stopped_; })) return false;
  lastLateness_ = deadlines_.claim(std::chrono::steady_clock::now());
  return true;
}

bool RealClock::waitWithinFrame(std::chrono::nanoseconds offset) {
  std::unique_lock lock(mutex_);
  const auto due = deadlines_.claimedDeadline() + std::chrono::duration_cast<FrameDeadlines::Duration>(offset);
  return !wake_.wait_until(lock, due, [this] { return stopped_; });
}

void RealClock::stop() {
  {
    std::lock_guard lock(mutex_);
    // Set under the mutex, so a waiter cannot test the flag, miss the notify and sleep on until
    // its deadline.
    stopped_ = true;
  }
  wake_.notify_all();
}

}  // namespace board::media
