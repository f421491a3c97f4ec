// SPDX-License-Identifier: BSD-3-Clause
// Ring detection on an on-hook line: one event per ring burst, frame by frame. A burst counts
// once the signal has held for kOn_frames; it must then drop for kOff_frames before the next one,
// so that a flicker inside a burst is not a second ring.
#pragma once

namespace board::simulated {

class RingDetector {
 public:
  static constexpr int kOn_frames = 3;   // 60 ms
  static constexpr int kOff_frames = 5;  // 100 ms

  // One call per frame with the ring signal's state; true on the frame a burst is confirmed.
  bool frame(bool signalOn) {
    if (signalOn) {
      off_ = 0;
      if (!inBurst_ && ++on_ >= kOn_frames) {
        inBurst_ = true;
        return true;
      }
    } else {
      on_ = 0;
      if (inBurst_ && ++off_ >= kOff_frames) inBurst_ = false;
    }
    return false;
  }

 private:
  int on_ = 0;
  int off_ = 0;
  bool inBurst_ = false;
};

}  // namespace board::simulated
