// SPDX-License-Identifier: BSD-3-Clause
// The audio path of one call, as its line kind carries it to and from the far end.
// Media thread only.
#pragma once

#include <span>

#include "audio/AudioFormat.h"

namespace board::line {

class LineAudio {
 public:
  virtual ~LineAudio() = default;
  // Exactly kFrameSamples, once per frame.
  virtual void send(std::span<const Sample> frame) = 0;
  // A whole frame of what the far end sent; false when no whole frame has come.
  virtual bool receive(std::span<Sample> frame) = 0;
  // False once the far end sends its keys out of band, so that in-band detection does not
  // report them a second time.
  virtual bool keysInBand() const { return true; }
};

}  // namespace board::line
