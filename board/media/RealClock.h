// SPDX-License-Identifier: BSD-3-Clause
// Wall-clock ticks on steady_clock against absolute deadlines: every 20 ms frame for the
// media thread, or another period for another thread's work.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "audio/AudioFormat.h"
#include "media/Clock.h"
#include "media/FrameDeadlines.h"

namespace board::media {

class RealClock final : public Clock {
 public:
  // Further behind than maxFramesBehind, the clock skips frames rather than bursting.
  explicit RealClock(std::chrono::milliseconds period = std::chrono::milliseconds(kFrame_ms), int maxFramesBehind = 3);

  void start() override;
  bool waitNextFrame() override;
  bool waitWithinFrame(std::chrono::nanoseconds offset) override;
  void stop() override;

  // For the waiting thread, right after waitNextFrame returned true.
  std::chrono::nanoseconds lastLateness() const { return lastLateness_; }
  FrameDeadlines::TimePoint lastDeadline() const { return deadlines_.claimedDeadline(); }
  std::uint64_t skippedFrames() const { return deadlines_.skippedFrames(); }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopped_ = false;
  FrameDeadlines deadlines_;
  std::chrono::nanoseconds lastLateness_{0};
};

}  // namespace board::media
