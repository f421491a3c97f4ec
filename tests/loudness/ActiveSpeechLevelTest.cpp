// SPDX-License-Identifier: BSD-3-Clause
// The meter against signals whose level is known.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

#include "loudness/ActiveSpeechLevel.h"

namespace board::loudness {
namespace {

constexpr int kRate_hz = 8000;

double peakFor_dbm0(double level_dbm0) { return 32768.0 * std::pow(10.0, (level_dbm0 - kFullScaleSine_dbm0) / 20.0); }

// A 1 kHz sine at `level_dbm0`, on for `on_s` then off for `off_s`, `cycles` times.
std::vector<std::int16_t> gatedSine(double level_dbm0, double on_s, double off_s, int cycles) {
  const double peak = peakFor_dbm0(level_dbm0);
  std::vector<std::int16_t> out;
  const auto on = static_cast<long>(on_s * kRate_hz);
  const auto off = static_cast<long>(off_s * kRate_hz);
  for (int c = 0; c < cycles; ++c) {
    for (long n = 0; n < on; ++n)
      out.push_back(static_cast<std::int16_t>(
          std::lround(peak * std::sin(2.0 * std::numbers::pi * 1000.0 * static_cast<double>(n) / kRate_hz))));
    out.insert(out.end(), static_cast<std::size_t>(off), 0);
  }
  return out;
}

TEST(ActiveSpeechLevel, ASteadySineMeasuresItsOwnLevel) {
  for (const double level : {-10.0, -18.0, -30.0, 0.0}) {
    const auto level_read = measureActiveSpeechLevel(gatedSine(level, 10.0, 0.0, 1), kRate_hz);
    EXPECT_NEAR(level_read.active_dbm0, level, 0.05) << level;
    EXPECT_GT(level_read.activity, 0.99) << level;
  }
}

TEST(ActiveSpeechLevel, PausesDoNotLowerTheLevel) {
  // On half the time: a mean-square meter reads 3 dB less; the active level stays the sine's, short of
  // the 200 ms hangover after each burst.
  const auto level_read = measureActiveSpeechLevel(gatedSine(-10.0, 3.0, 3.0, 4), kRate_hz);
  EXPECT_NEAR(level_read.active_dbm0, -10.0, 0.4);
  EXPECT_NEAR(level_read.activity, 0.5, 0.05);
}

TEST(ActiveSpeechLevel, NoiseFarBelowTheSpeechDoesNotCount) {
  auto signal = gatedSine(-18.0, 3.0, 3.0, 4);
  std::mt19937 random(7);
  std::normal_distribution<double> noise(0.0, peakFor_dbm0(-65.0) / std::numbers::sqrt2);
  for (auto& sample : signal) sample = static_cast<std::int16_t>(std::lround(sample + noise(random)));
  const auto level_read = measureActiveSpeechLevel(signal, kRate_hz);
  EXPECT_NEAR(level_read.active_dbm0, -18.0, 0.4);
  EXPECT_LT(level_read.activity, 0.6);
}

TEST(ActiveSpeechLevel, SilenceAndPeak) {
  const std::vector<std::int16_t> silence(8000, 0);
  const auto quiet = measureActiveSpeechLevel(silence, kRate_hz);
  EXPECT_FALSE(quiet.hasSpeech());
  EXPECT_EQ(quiet.active_dbm0, kSilence_dbm0);

  const auto full = measureActiveSpeechLevel(gatedSine(kFullScaleSine_dbm0 - 0.01, 10.0, 0.0, 1), kRate_hz);
  EXPECT_NEAR(full.peak_dbfs, 0.0, 0.02);
  EXPECT_NEAR(full.active_dbm0, kFullScaleSine_dbm0, 0.05);
  EXPECT_NEAR(sineLevel_dbm0(peakFor_dbm0(-18.0)), -18.0, 1e-9);
}

}  // namespace
}  // namespace board::loudness
