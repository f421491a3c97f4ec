// SPDX-License-Identifier: BSD-3-Clause
#include "loudness/ActiveSpeechLevel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

namespace board::loudness {

namespace {

// P.56 method B's constants.
constexpr double kEnvelopeTimeConstant_s = 0.03;
constexpr double kHangover_s = 0.2;
constexpr double kMargin_db = 15.9;
// Thresholds at every 6 dB from 2^-15 of full scale up to full scale.
constexpr int kThresholds = 16;

constexpr double kFullScale = 32768.0;
// Mean square of a full-scale sine in units of full scale, in dB: -3.01.
const double kFullScaleSinePower_db = 10.0 * std::log10(0.5);

double toDbm0(double meanSquare) {
  return 10.0 * std::log10(meanSquare) - kFullScaleSinePower_db + kFullScaleSine_dbm0;
}

// Where the activity-weighted level stands kMargin_db above its threshold, found between the two
// thresholds that straddle the margin, interpolated in dB as the recommendation's reference code does.
double interpolatedLevel_db(double levelBelow_db, double marginBelow_db, double levelAbove_db, double marginAbove_db) {
  const double span = marginBelow_db - marginAbove_db;
  if (span <= 0.0) return levelAbove_db;
  const double fraction = (marginBelow_db - kMargin_db) / span;
  return levelBelow_db + fraction * (levelAbove_db - levelBelow_db);
}

}  // namespace

double sineLevel_dbm0(double peakAmplitude) {
  const double amplitude = peakAmplitude / kFullScale;
  return toDbm0(amplitude * amplitude / 2.0);
}

SpeechLevel measureActiveSpeechLevel(std::span<const std::int16_t> samples, int sampleRate_hz) {
  SpeechLevel result;
  if (samples.empty() || sampleRate_hz <= 0) return result;

  std::array<double, kThresholds> threshold{};
  for (int j = 0; j < kThresholds; ++j) threshold[j] = std::ldexp(1.0, j - (kThresholds - 1));

  const double smoothing = std::exp(-1.0 / (sampleRate_hz * kEnvelopeTimeConstant_s));
  const auto hangover_samples = static_cast<long>(std::lround(kHangover_s * sampleRate_hz));
  std::array<long, kThresholds> activeCount{};
  std::array<long, kThresholds> sinceAbove{};
  sinceAbove.fill(hangover_samples);
  double envelope1 = 0.0;
  double envelope2 = 0.0;
  double sumOfSquares = 0.0;
  int peak = 0;
  for (const std::int16_t sample : samples) {
    const double x = sample / kFullScale;
    peak = std::max(peak, std::abs(static_cast<int>(sample)));
    sumOfSquares += x * x;
    envelope1 = smoothing * envelope1 + (1.0 - smoothing) * std::fabs(x);
    envelope2 = smoothing * envelope2 + (1.0 - smoothing) * envelope1;
    for (int j = 0; j < kThresholds; ++j) {
      if (envelope2 >= threshold[j]) {
        ++activeCount[j];
        sinceAbove[j] = 0;
      } else if (sinceAbove[j] < hangover_samples) {
        ++activeCount[j];
        ++sinceAbove[j];
      }
    }
  }
  result.peak_dbfs = peak == 0 ? -100.0 : 20.0 * std::log10(peak / kFullScale);
  if (sumOfSquares <= 0.0 || activeCount[0] == 0) return result;

  // For each threshold: the level of what was active there, and how far it stands above the threshold.
  std::array<double, kThresholds> level_db{};
  std::array<double, kThresholds> margin_db{};
  int last = -1;
  for (int j = 0; j < kThresholds && activeCount[j] > 0; ++j) {
    level_db[j] = 10.0 * std::log10(sumOfSquares / static_cast<double>(activeCount[j]));
    margin_db[j] = level_db[j] - 20.0 * std::log10(threshold[j]);
    last = j;
  }
  // The margin falls as the threshold rises; the level is where it crosses kMargin_db.
  int crossing = -1;
  for (int j = 0; j <= last; ++j) {
    if (margin_db[j] <= kMargin_db) {
      crossing = j;
      break;
    }
  }
  double active_db = 0.0;
  double activeSamples = 0.0;
  if (crossing <= 0) {
    // Louder than the top threshold's margin allows, or all of it above the quietest: take the
    // nearest threshold's reading.
    const int j = crossing == 0 ? 0 : last;
    active_db = level_db[j];
    activeSamples = static_cast<double>(activeCount[j]);
  } else {
    active_db =
        interpolatedLevel_db(level_db[crossing - 1], margin_db[crossing - 1], level_db[crossing], margin_db[crossing]);
    activeSamples = sumOfSquares / std::pow(10.0, active_db / 10.0);
  }
  result.active_dbm0 = active_db - kFullScaleSinePower_db + kFullScaleSine_dbm0;
  result.activity = std::min(1.0, activeSamples / static_cast<double>(samples.size()));
  return result;
}

}  // namespace board::loudness
