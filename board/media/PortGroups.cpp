// SPDX-License-Identifier: BSD-3-Clause
#include "media/PortGroups.h"

#include <algorithm>

#include "audio/AudioFormat.h"

namespace board::media {

// Turns measured work into a group count and each group's place in the frame. With 8 groups, group
// 3 is due 7.5 ms after the tick.
std::chrono::nanoseconds PortGroups::offset(std::size_t group) const {
  const std::chrono::nanoseconds frame = std::chrono::milliseconds(kFrame_ms);
  return frame * static_cast<std::int64_t>(group) / static_cast<std::int64_t>(groups_);
}

std::size_t PortGroups::countFor(std::size_t ports, std::chrono::nanoseconds work) {
  // Rounds up: 1200 us of work at 500 us a group asks for 3. No work, or no ports, still gives 1.
  const auto needed = static_cast<std::size_t>((work + kGroupWork - std::chrono::nanoseconds(1)) / kGroupWork);
  return std::clamp<std::size_t>(needed, 1, std::max<std::size_t>(1, std::min(kMaxGroups, ports)));
}

void PortGroups::frameWorked(std::chrono::nanoseconds work) {
  // Each swap passes the shorter value down: 800 into 900, 700, 400 leaves 900, 800, 700.
  for (auto& longer : longestWork_)
    if (work > longer) std::swap(work, longer);
  const std::size_t wanted = countFor(ports_, longestWork_.back());
  // Three frames of a window that wanted more are enough to grow: at once, not at its end.
  if (wanted > groups_) {
    groups_ = wanted;
    lowWindows_ = 0;
  }
  if (++framesInWindow_ < kWindow_frames) return;
  // With 8 groups, 4 wanted counts as low and 5 does not.
  if (2 * wanted <= groups_) {
    lowWanted_ = lowWindows_ == 0 ? wanted : std::max(lowWanted_, wanted);
    if (++lowWindows_ == kShrinkAfterWindows) {
      // The largest need of the whole low run, so its busiest window still fits.
      groups_ = lowWanted_;
      lowWindows_ = 0;
    }
  } else {
    lowWindows_ = 0;
  }
  framesInWindow_ = 0;
  longestWork_.fill(std::chrono::nanoseconds(0));
}

}  // namespace board::media
