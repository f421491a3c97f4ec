// SPDX-License-Identifier: BSD-3-Clause
// A media thread's ports served in groups spread evenly over the frame rather than all at its
// tick: group g is due g / groups of a frame past the tick, every frame, so each port keeps its
// own steady 20 ms beat, a network line's packets do not leave in one burst, and no port waits
// behind all of the thread's others. A thread with few ports serves them as one group.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>

#include "audio/AudioFormat.h"

namespace board::media {

class PortGroups {
 public:
  static constexpr std::size_t kPorts_per_group = 64;
  static constexpr std::size_t kMaxGroups = 32;

  explicit PortGroups(std::size_t ports)
      : ports_(ports),
        groups_(std::clamp<std::size_t>((ports + kPorts_per_group - 1) / kPorts_per_group, 1, kMaxGroups)) {}

  std::size_t count() const { return groups_; }
  // Group g is ports [begin(g), begin(g + 1)).
  std::size_t begin(std::size_t group) const { return group * ports_ / groups_; }
  // How long past the tick group g is due.
  std::chrono::nanoseconds offset(std::size_t group) const {
    const std::chrono::nanoseconds frame = std::chrono::milliseconds(kFrame_ms);
    return frame * static_cast<std::int64_t>(group) / static_cast<std::int64_t>(groups_);
  }

 private:
  std::size_t ports_;
  std::size_t groups_;
};

}  // namespace board::media
