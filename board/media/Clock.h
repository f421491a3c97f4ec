// SPDX-License-Identifier: BSD-3-Clause
// The media thread's metronome: one tick per 20 ms frame.
#pragma once

#include <chrono>

namespace board::media {

class Clock {
 public:
  virtual ~Clock() = default;

  // Called by the engine before its thread runs; undoes an earlier stop().
  virtual void start() = 0;
  // Blocks until the next frame is due; false once stop() was called.
  virtual bool waitNextFrame() = 0;
  // Blocks until `offset` past the tick waitNextFrame last returned, so that a thread can serve
  // its ports in groups spread over the frame; false once stop() was called. Clocks that do not
  // keep real time (a test's) return at once.
  virtual bool waitWithinFrame(std::chrono::nanoseconds offset) {
    (void)offset;
    return true;
  }
  // Releases waitNextFrame for good (until the next start); callable from any thread.
  virtual void stop() = 0;
};

}  // namespace board::media
