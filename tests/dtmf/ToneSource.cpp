// SPDX-License-Identifier: BSD-3-Clause
#include "ToneSource.h"

#include "dtmf/DtmfKeypad.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <utility>

namespace board::dtmf::test {
namespace {

// Turns levels in dBm0 into sample peaks and appends two-tone or silent stretches to one growing
// buffer, whose length doubles as the oscillators' clock, so chained calls sound in the order they
// are made.
constexpr double kDbm0MaxSinePower_db = 3.14;  // spandsp's DBM0_MAX_SINE_POWER

}  // namespace

double sinePeakForDbm0(double level_dbm0) {
  // 3.14 dBm0 gives the full 32767; keyTone's default of -10 gives 32767 * 10^(-13.14 / 20), about
  // 7218.
  return 32767.0 * std::pow(10.0, (level_dbm0 - kDbm0MaxSinePower_db) / 20.0);
}

DualTone keyTone(char symbol, double level_dbm0) {
  const auto key = keyFrequencies(symbol);
  if (!key) throw std::invalid_argument("not a DTMF key");
  return {key->low_hz, level_dbm0, key->high_hz, level_dbm0};
}

ToneSource& ToneSource::play(const DualTone& tone, int duration_ms) {
  const double lowPeak = sinePeakForDbm0(tone.lowLevel_dbm0);
  const double highPeak = sinePeakForDbm0(tone.highLevel_dbm0);
  const double step = 2.0 * std::numbers::pi / kSampleRate_hz;
  const auto count = samplesForMs(duration_ms);
  for (std::size_t i = 0; i < count; ++i) {
    // The phase follows the length of the whole signal, pauses included; counting from 0 in each
    // call would restart both sines.
    const double t = static_cast<double>(pcm_.size());
    const double value = lowPeak * std::sin(step * tone.low_hz * t) + highPeak * std::sin(step * tone.high_hz * t);
    // Two tones that are each above about -2.88 dBm0 can add up past 32767, which no longer fits a
    // Sample.
    pcm_.push_back(static_cast<Sample>(std::lround(std::clamp(value, -32768.0, 32767.0))));
  }
  return *this;
}

ToneSource& ToneSource::pause(int duration_ms) { return pauseSamples(samplesForMs(duration_ms)); }

ToneSource& ToneSource::pauseSamples(std::size_t count) {
  pcm_.insert(pcm_.end(), count, Sample{0});
  return *this;
}

}  // namespace board::dtmf::test
