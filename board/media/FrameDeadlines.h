// SPDX-License-Identifier: BSD-3-Clause
// Absolute frame deadlines: frame k is due at origin + k * period, so waking late never
// adds up to drift. A thread that falls too far behind skips whole frames instead of
// sending the missed ones back to back.
#pragma once

#include <chrono>
#include <cstdint>

namespace board::media {

class FrameDeadlines {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  using Duration = std::chrono::steady_clock::duration;

  FrameDeadlines(Duration period, int maxFramesBehind);

  void restart(TimePoint firstDeadline);
  TimePoint next() const { return next_; }
  // Takes the frame due at next() for a thread that woke at `now`; returns how late it is.
  Duration claim(TimePoint now);
  TimePoint claimedDeadline() const { return claimed_; }
  std::uint64_t skippedFrames() const { return skipped_; }

 private:
  Duration period_;
  Duration maxBehind_;
  TimePoint next_{};
  TimePoint claimed_{};
  std::uint64_t skipped_ = 0;
};

}  // namespace board::media
