// SPDX-License-Identifier: BSD-3-Clause
// Where a call's received audio is delayed, and by how much: the one place the delay between the
// network and the media thread is decided. The audio waits in the call's incoming ring, already
// in order and with lost packets concealed; each 20 ms frame the media thread asks this what to
// do with it. It plays out once a target depth has gathered (two frames, or a frame more than the
// longest packet), grows the target by a frame each time the ring runs dry, up to six frames,
// and lets it shrink back a frame for every two seconds without running dry. A standing
// excess (the least depth of the last second above target: after a stall's burst, or a caller
// whose clock runs fast) is dropped a frame at a time, and a shortfall (a clock that runs slow)
// made up a frame at a time, each at a quiet frame, so that speech and keys in band are never
// cut; a ring that runs dry plays one frame of silence and goes on, rather than gathering
// again. Media thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "audio/AudioFormat.h"

namespace board::sip {

class PlayoutControl {
 public:
  enum class Step {
    Wait,          // gathering: nothing to play yet
    Play,          // play the next frame
    DropThenPlay,  // the next frame is quiet and the delay too long: skip it, play the one after
    Insert,        // play a frame of silence and leave the next where it is
    Dry,           // nothing came in time: a frame of silence
  };

  static constexpr std::size_t kLeastTarget_frames = 2;
  static constexpr std::size_t kMostTarget_frames = 6;
  static constexpr std::uint64_t kShrinkAfter_frames = 2'000 / kFrame_ms;
  static constexpr std::uint64_t kWindow_frames = 1'000 / kFrame_ms;
  // Past this long with a standing excess and no quiet frame, a frame is dropped all the same.
  static constexpr std::uint64_t kMostWaitForQuiet_frames = 3'000 / kFrame_ms;

  // The least target: a frame more than the longest packet seen, at least two frames.
  void setLeast(std::size_t samples);
  // What to do with the frame due now, `queued` samples waiting (the next frame among them).
  Step next(std::size_t queued, bool nextIsQuiet);

 private:
  void endWindow();

  std::size_t least_ = kLeastTarget_frames * kFrame_samples;
  std::size_t target_ = kLeastTarget_frames * kFrame_samples;
  bool playing_ = false;
  bool dry_ = false;
  bool lastWasSilence_ = false;  // the frame before was put in (dry or inserted)
  std::uint64_t framesSinceDry_ = 0;
  std::uint64_t framesWaitingForQuiet_ = 0;
  std::uint64_t framesShort_ = 0;  // in a row, below target
  // The least depth seen in this window and the last one, in samples.
  std::size_t windowLeast_ = SIZE_MAX;
  std::size_t lastWindowLeast_ = SIZE_MAX;
  std::uint64_t windowFrames_ = 0;
};

}  // namespace board::sip
