// SPDX-License-Identifier: BSD-3-Clause
// The media thread's metronome: one tick per 20 ms frame.
#pragma once

namespace board::media {

class Clock {
 public:
  virtual ~Clock() = default;

  // Called by the engine before its thread runs; undoes an earlier stop().
  virtual void start() = 0;
  // Blocks until the next frame is due; false once stop() was called.
  virtual bool waitNextFrame() = 0;
  // Releases waitNextFrame for good (until the next start); callable from any thread.
  virtual void stop() = 0;
};

}  // namespace board::media
