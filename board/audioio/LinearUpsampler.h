// SPDX-License-Identifier: BSD-3-Clause
// Raises the board's 8 kHz audio to a sound card's rate by straight-line interpolation.
// Good enough for a person listening in on a call (telephone audio has nothing above 4 kHz to lose);
// exact integer phase, so the output rate never drifts however long it runs.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "audio/AudioFormat.h"

namespace board::audioio {

class LinearUpsampler {
 public:
  // outputRate_hz >= kSampleRate_hz.
  explicit LinearUpsampler(int outputRate_hz);

  // Appends to `out`; the phase and the last sample carry over, so blocks join seamlessly.
  // Output lags the input by one 8 kHz sample.
  void process(std::span<const Sample> in, std::vector<Sample>& out);

  // Output samples that `inputSamples` produce at most (for sizing buffers).
  std::size_t maxOutputFor(std::size_t inputSamples) const;

 private:
  std::int64_t outputRate_hz_;
  std::int64_t phase_ = 0;  // in units of 1/outputRate_hz_ of an input sample
  Sample previous_ = 0;
};

}  // namespace board::audioio
