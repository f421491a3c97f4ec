// SPDX-License-Identifier: BSD-3-Clause
// Makes up the audio of a packet that never came from what came before it (spandsp's packet
// loss concealment, after ITU-T G.711 Appendix I), and blends the next real audio back in, so
// that a loss costs no gap and shifts nothing after it. One thread at a time.
#pragma once

#include <memory>
#include <span>

#include "audio/AudioFormat.h"

namespace board::sip {

class LossConcealment {
 public:
  LossConcealment();
  ~LossConcealment();
  LossConcealment(const LossConcealment&) = delete;
  LossConcealment& operator=(const LossConcealment&) = delete;

  // Real audio, in the order it plays: remembered, and after a made-up stretch blended in place.
  void heard(std::span<Sample> samples);
  // Made-up audio for a stretch that never came, written into `samples`.
  void fillIn(std::span<Sample> samples);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace board::sip
