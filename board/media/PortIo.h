// SPDX-License-Identifier: BSD-3-Clause
// A line's audio as the board hands it to the engine, one frame each way per tick.
#pragma once

#include <span>

#include "audio/AudioFormat.h"

namespace board::media {

class PortIo {
 public:
  virtual ~PortIo() = default;
  // Outgoing audio, exactly kFrame_samples each call.
  virtual void sendFrame(std::span<const Sample> frame) = 0;
  // Incoming audio of the same frame; false when there is none (no detection then).
  virtual bool receiveFrame(std::span<Sample> frame) = 0;
  // The same, where it lies or in `scratch` (kFrame_samples); empty for false. What it lends
  // stays valid until the frame has been sent.
  virtual std::span<const Sample> heardFrame(std::span<Sample> scratch) {
    return receiveFrame(scratch) ? std::span<const Sample>(scratch) : std::span<const Sample>();
  }
};

}  // namespace board::media
