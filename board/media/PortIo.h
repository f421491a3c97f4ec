// SPDX-License-Identifier: BSD-3-Clause
// A line's audio as the board hands it to the engine, one frame each way per tick. The one audio
// interface of the board: a port's idle line, its call session and a call's audio as its line
// kind carries it (line::LineAudio) all serve it.
// Media thread only.
#pragma once

#include <span>

#include "audio/AudioFormat.h"
#include "media/FrameWork.h"

namespace board::media {

class PortIo {
 public:
  virtual ~PortIo() = default;
  // Outgoing audio, exactly kFrame_samples each call, once per frame.
  virtual void sendFrame(std::span<const Sample> frame) = 0;
  // A whole frame of incoming audio; false when no whole frame has come (no detection then).
  virtual bool receiveFrame(std::span<Sample> frame) = 0;
  // The same, where it lies or in `scratch` (kFrame_samples); empty for false. What it lends
  // stays valid until the frame has been sent: a line that keeps its audio in a ring buffer
  // lends it from there.
  virtual std::span<const Sample> heardFrame(std::span<Sample> scratch) {
    return receiveFrame(scratch) ? std::span<const Sample>(scratch) : std::span<const Sample>();
  }
  // The media thread that serves it from now on, and its line kinds' works; before its first frame there.
  virtual void servedBy(const FrameWorks& /*works*/) {}
};

}  // namespace board::media
