// SPDX-License-Identifier: BSD-3-Clause
#include "media/FrameDeadlines.h"

namespace board::media {

// Hands out evenly spaced deadlines: restart sets the first, and each claim takes one and moves on
// to the next.
FrameDeadlines::FrameDeadlines(Duration period, int maxFramesBehind)
    : period_(period), maxBehind_(period * maxFramesBehind) {}

void FrameDeadlines::restart(TimePoint firstDeadline) {
  next_ = firstDeadline;
  claimed_ = firstDeadline;
  skipped_ = 0;
}

FrameDeadlines::Duration FrameDeadlines::claim(TimePoint now) {
  Duration lateness = now - next_;
  // With a 20 ms period and 3 frames allowed, waking 70 ms late skips 3, claims the deadline 60 ms
  // on and returns 10 ms.
  if (lateness > maxBehind_) {
    const auto missed = lateness / period_;
    next_ += missed * period_;
    lateness -= missed * period_;
    skipped_ += static_cast<std::uint64_t>(missed);
  }
  claimed_ = next_;
  next_ += period_;
  return lateness;
}

}  // namespace board::media
