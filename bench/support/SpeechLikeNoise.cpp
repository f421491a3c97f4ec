// SPDX-License-Identifier: BSD-3-Clause
#include "SpeechLikeNoise.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

namespace bench {

// Shapes seeded noise into a speech-like signal and scales it to a telephone level.
// speechLikeTalk() takes the raw noise, measures its RMS over the whole length, pauses included,
// and applies the gain that brings it to the figure from rmsForLevel().
std::vector<double> speechLikeNoise(std::size_t samples, unsigned seed) {
  std::mt19937 random(seed);
  std::normal_distribution<double> white(0.0, 1.0);
  std::vector<double> out(samples);
  double y1 = 0, y2 = 0;
  for (std::size_t n = 0; n < samples; ++n) {
    const double t = static_cast<double>(n) / board::kSampleRate_hz;
    const double formant_hz = 600.0 + 300.0 * std::sin(2.0 * std::numbers::pi * 3.0 * t);
    // Below 1, so the resonator's feedback dies away instead of growing.
    const double radius = 0.97;
    const double a1 = 2.0 * radius * std::cos(2.0 * std::numbers::pi * formant_hz / board::kSampleRate_hz);
    const double y = white(random) + a1 * y1 - radius * radius * y2;
    y2 = y1;
    y1 = y;
    const double syllable = 0.5 + 0.5 * std::sin(2.0 * std::numbers::pi * 4.0 * t);
    out[n] = y * syllable;
  }
  return out;
}

double rmsForLevel(double level_dbm0) {
  // About 16140, so -20 dBm0 gives about 1614.
  static const double kZeroDbm0_rms = 32767.0 * std::pow(10.0, -3.14 / 20.0) / std::numbers::sqrt2;
  return kZeroDbm0_rms * std::pow(10.0, level_dbm0 / 20.0);
}

board::Pcm speechLikeTalk(std::size_t samples, double level_dbm0) {
  const auto raw = speechLikeNoise(samples);
  double power = 0;
  for (const double v : raw) power += v * v;
  const double gain = rmsForLevel(level_dbm0) / std::sqrt(power / static_cast<double>(raw.size()));
  board::Pcm out(raw.size());
  // Peaks can pass full scale even when the RMS fits, so they are clamped before narrowing, where
  // they would otherwise wrap.
  for (std::size_t n = 0; n < raw.size(); ++n)
    out[n] = static_cast<board::Sample>(std::clamp(std::lround(raw[n] * gain), -32768L, 32767L));
  return out;
}

}  // namespace bench
