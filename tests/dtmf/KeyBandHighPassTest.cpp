// SPDX-License-Identifier: BSD-3-Clause
// The front end's high-pass as designed: the key tones pass within its ripple, mains hum and the
// call-progress tones below the low group are taken far down; and it rounds as it did when the
// detector's limits were set, whatever its loop is made of.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "dtmf/KeyBandHighPass.h"

namespace board::dtmf {
namespace {

double db(double gain) { return 20.0 * std::log10(gain); }

TEST(KeyBandHighPass, PassesTheKeyTonesAndTakesHumAndCallProgressDown) {
  const KeyBandHighPass filter;
  for (const double key_hz : {697.0, 770.0, 852.0, 941.0, 1209.0, 1336.0, 1477.0, 1633.0})
    EXPECT_NEAR(db(filter.gainAt(key_hz)), 0.0, KeyBandHighPass::kRipple_db + 0.01) << key_hz;
  for (const auto& [interference_hz, least_db] :
       {std::pair{50.0, 60.0}, {60.0, 60.0}, {350.0, 35.0}, {425.0, 25.0}, {440.0, 25.0}})
    EXPECT_LT(db(filter.gainAt(interference_hz)), -least_db) << interference_hz;
}

TEST(KeyBandHighPass, GivesTheSamplesTheDetectorWasTunedOn) {
  // Noise at every level from full scale (clipped) down, frame by frame, folded into one FNV-1a
  // hash. Any change to the filter's float operations or their order changes it: the detector's
  // table and talk-off corpus would then need measuring again.
  KeyBandHighPass filter;
  std::mt19937 random(33);
  std::uint64_t hash = 14695981039346656037ull;
  std::vector<Sample> in(kFrame_samples), out(kFrame_samples);
  for (int frame = 0; frame < 5000; ++frame) {
    const auto shift = static_cast<int>(random() % 12);
    for (auto& s : in) s = static_cast<Sample>(static_cast<std::int16_t>(random() >> 16) >> shift);
    filter.process(in, out);
    for (const Sample s : out) hash = (hash ^ static_cast<std::uint16_t>(s)) * 1099511628211ull;
  }
  EXPECT_EQ(hash, 0xbce327645a04fbd2ull);
}

}  // namespace
}  // namespace board::dtmf
