// SPDX-License-Identifier: BSD-3-Clause
#include "media/PortGroups.h"

#include <algorithm>

#include "audio/AudioFormat.h"

namespace board::media {

std::chrono::nanoseconds PortGroups::offset(std::size_t group) const {
  const std::chrono::nanoseconds frame = std::chrono::milliseconds(kFrame_ms);
  return frame * static_cast<std::int64_t>(group) / static_cast<std::int64_t>(groups_);
}

std::size_t PortGroups::countFor(std::size_t ports, std::chrono::nanoseconds work, std::size_t current) {
  const auto needed = static_cast<std::size_t>((work + kGroupWork - std::chrono::nanoseconds(1)) / kGroupWork);
  const std::size_t wanted = std::clamp<std::size_t>(needed, 1, std::max<std::size_t>(1, std::min(kMaxGroups, ports)));
  if (wanted > current || 2 * wanted <= current) return wanted;
  return current;
}

void PortGroups::frameWorked(std::chrono::nanoseconds work) {
  for (auto& longer : longestWork_)
    if (work > longer) std::swap(work, longer);
  if (++framesInWindow_ < kWindow_frames) return;
  groups_ = countFor(ports_, longestWork_.back(), groups_);
  framesInWindow_ = 0;
  longestWork_.fill(std::chrono::nanoseconds(0));
}

}  // namespace board::media
