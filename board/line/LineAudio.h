// SPDX-License-Identifier: BSD-3-Clause
// The audio path of one call, as its line kind carries it to and from the far end.
// Media thread only.
#pragma once

#include <span>
#include <string>

#include "audio/AudioFormat.h"

namespace board::line {

class LineAudio {
 public:
  virtual ~LineAudio() = default;
  // Exactly kFrame_samples, once per frame.
  virtual void send(std::span<const Sample> frame) = 0;
  // A whole frame of what the far end sent; false when no whole frame has come.
  virtual bool receive(std::span<Sample> frame) = 0;
  // The same frame where it lies, or in `scratch` (kFrame_samples); empty when none has come.
  // Valid until the next call: a line that keeps its audio in a ring buffer lends it from there.
  virtual std::span<const Sample> receiveInPlace(std::span<Sample> scratch) {
    return receive(scratch) ? std::span<const Sample>(scratch) : std::span<const Sample>();
  }
  // False once the far end sends its keys out of band, so that in-band detection does not
  // report them a second time.
  virtual bool keysInBand() const { return true; }
  // What the trace names this call by ("[<short Call-ID> <source>]" for SIP; empty where a kind
  // names none). Fixed before the call is served, so any thread may read it.
  virtual std::string callTag() const { return {}; }
};

}  // namespace board::line
