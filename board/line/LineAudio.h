// SPDX-License-Identifier: BSD-3-Clause
// The audio path of one call, as its line kind carries it to and from the far end: the engine's
// one frame each way (media::PortIo), and what the call says of its keys and of its name.
// Media thread only, but for callTag().
#pragma once

#include <string>

#include "media/PortIo.h"

namespace board::line {

class LineAudio : public media::PortIo {
 public:
  // False once the far end sends its keys out of band, so that in-band detection does not
  // report them a second time.
  virtual bool keysInBand() const { return true; }
  // What the trace names this call by ("[<short Call-ID> <source>]" for SIP; empty where a kind
  // names none). Fixed before the call is served, so any thread may read it.
  virtual std::string callTag() const { return {}; }
};

}  // namespace board::line
