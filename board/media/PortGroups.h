// SPDX-License-Identifier: BSD-3-Clause
// A media thread's ports served in groups spread evenly over the frame rather than all at its
// tick: group g is due g / groups of a frame past the tick, every frame, so each port keeps its
// own steady 20 ms beat, a network line's packets do not leave in one burst, and no port waits
// behind all of the thread's others. How many groups follows the work: each group's should take
// about kGroupWork, as every wait for a slot costs the thread a sleep. The count is looked at
// once a window of frames, by its third longest frame (a frame or two the thread was kept off
// its core do not count). Since a new count moves ports to other slots, a jump in their beat,
// it grows as soon as three frames of a window asked for more, but shrinks only when half as many would have done for
// kShrinkAfterWindows windows in a row. A thread whose work is short serves its
// ports as one group, at the tick.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace board::media {

class PortGroups {
 public:
  static constexpr std::chrono::microseconds kGroupWork{500};
  static constexpr std::size_t kMaxGroups = 32;
  static constexpr int kWindow_frames = 50;
  static constexpr int kShrinkAfterWindows = 10;

  explicit PortGroups(std::size_t ports) : ports_(ports) {}

  std::size_t count() const { return groups_; }
  // Group g is ports [begin(g), begin(g + 1)).
  std::size_t begin(std::size_t group) const { return group * ports_ / groups_; }
  // How long past the tick group g is due.
  std::chrono::nanoseconds offset(std::size_t group) const;

  // After each frame: how long its groups' work took, the waits for their slots left out.
  void frameWorked(std::chrono::nanoseconds work);

  // The count a window's work asks for.
  static std::size_t countFor(std::size_t ports, std::chrono::nanoseconds work);

 private:
  std::size_t ports_;
  std::size_t groups_ = 1;
  int framesInWindow_ = 0;
  int lowWindows_ = 0;                                     // in a row that half the groups would have done
  std::size_t lowWanted_ = 0;                              // the most any of them asked for
  std::array<std::chrono::nanoseconds, 3> longestWork_{};  // the window's, longest first
};

}  // namespace board::media
