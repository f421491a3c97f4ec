// SPDX-License-Identifier: BSD-3-Clause
#include "audioio/LinearUpsampler.h"

#include <algorithm>

namespace board::audioio {

// Walks a phase through each gap between neighbouring input samples and emits a point on the line
// at each step. The rate is raised to at least 8 kHz, which guarantees an output for every input.
LinearUpsampler::LinearUpsampler(int outputRate_hz) : outputRate_hz_(std::max(outputRate_hz, kSampleRate_hz)) {}

void LinearUpsampler::process(std::span<const Sample> in, std::vector<Sample>& out) {
  for (const Sample current : in) {
    const std::int64_t rise = static_cast<std::int64_t>(current) - previous_;
    for (; phase_ < outputRate_hz_; phase_ += kSampleRate_hz) {
      // Rounded to nearest, away from zero at halves.
      const std::int64_t scaled = rise * phase_;
      const std::int64_t step =
          (scaled >= 0 ? scaled + outputRate_hz_ / 2 : scaled - outputRate_hz_ / 2) / outputRate_hz_;
      out.push_back(static_cast<Sample>(previous_ + step));
    }
    // The excess is carried over: at 44100 Hz six steps reach 48000, so the next gap starts at
    // 3900.
    phase_ -= outputRate_hz_;
    previous_ = current;
  }
}

std::size_t LinearUpsampler::maxOutputFor(std::size_t inputSamples) const {
  const auto perInput = static_cast<std::size_t>((outputRate_hz_ + kSampleRate_hz - 1) / kSampleRate_hz);
  return inputSamples * perInput + 1;
}

}  // namespace board::audioio
