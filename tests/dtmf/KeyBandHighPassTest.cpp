// SPDX-License-Identifier: BSD-3-Clause
// The front end's high-pass as designed: the key tones pass within its ripple, mains hum and the
// call-progress tones below the low group are taken far down.
#include <gtest/gtest.h>

#include <cmath>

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

}  // namespace
}  // namespace board::dtmf
