// SPDX-License-Identifier: BSD-3-Clause
#include "dtmf/ToneFrequencyCheck.h"

#include <cmath>
#include <complex>
#include <numbers>
#include <optional>

#include "dtmf/DtmfKeypad.h"
#include "dtmf/SpandspDtmf.h"

namespace board::dtmf {
namespace {

constexpr double kTolerance = 0.022;
// A Hamming window this long keeps the other group's nearest tone (268 Hz away at the least)
// out of its main lobe (+-100 Hz).
constexpr std::size_t kPeriodogram_samples = 160;
// The phase turn between the two periodograms stays below half a turn up to 125 Hz off, far
// beyond anything the receiver passes, so the measurement never wraps.
constexpr std::size_t kStep_samples = 32;

// How far the tone near `nominal_hz` lies from it, measured over the end of `window`;
// nullopt when the window is too short to tell.
std::optional<double> offset_hz(std::span<const Sample> window, double nominal_hz) {
  if (window.size() < kPeriodogram_samples + kStep_samples) return std::nullopt;
  const auto last = window.last(kPeriodogram_samples + kStep_samples);
  const auto earlier = periodogramAt(last.first(kPeriodogram_samples), nominal_hz);
  const auto later = periodogramAt(last.last(kPeriodogram_samples), nominal_hz);
  // A tone on nominal turns by exactly this between the two; the rest of the turn is its offset.
  const double stepTurn_rad = 2.0 * std::numbers::pi * nominal_hz * kStep_samples / kSampleRate_hz;
  const double extra_rad = std::arg(later * std::conj(earlier) * std::polar(1.0, -stepTurn_rad));
  return extra_rad * kSampleRate_hz / (2.0 * std::numbers::pi * kStep_samples);
}

bool near(std::span<const Sample> window, double nominal_hz) {
  const auto offset = offset_hz(window, nominal_hz);
  return offset && std::abs(*offset) < kTolerance * nominal_hz;
}

}  // namespace

bool ToneFrequencyCheck::onFrequency(char symbol, std::span<const Sample> window) {
  const auto key = keyFrequencies(symbol);
  return key && near(window, key->low_hz) && near(window, key->high_hz);
}

}  // namespace board::dtmf
