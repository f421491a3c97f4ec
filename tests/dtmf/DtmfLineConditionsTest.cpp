// SPDX-License-Identifier: BSD-3-Clause
// Keys as real lines carry them: over mains hum and call-progress tones at the keys' own level,
// and with twist and frequency offset together, for every key.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "DetectKeys.h"
#include "LineSignal.h"
#include "ToneSource.h"
#include "audio/DtmfDigits.h"

namespace board::dtmf::test {
namespace {

const std::string kAllKeys(kDtmfSymbols.begin(), kDtmfSymbols.end());

struct Interference {
  const char* name;
  std::vector<double> frequencies_hz;  // each at the keys' level per tone
};

void PrintTo(const Interference& i, std::ostream* out) { *out << i.name; }

class DtmfUnderInterference : public testing::TestWithParam<Interference> {};

// The hum or tone is on the line a second before the first key, as it is from the call's start.
Pcm keysAt(double level_dbm0, std::size_t leadIn_samples) {
  ToneSource source;
  source.pauseSamples(samplesForMs(1000) + leadIn_samples);
  for (char key : kAllKeys) source.play(keyTone(key, level_dbm0), 60).pause(60);
  return source.samples();
}

Pcm under(const Interference& interference, Pcm pcm, double level_dbm0) {
  for (const double f : interference.frequencies_hz) pcm = withTone(std::move(pcm), f, level_dbm0);
  return pcm;
}

TEST_P(DtmfUnderInterference, TakesEveryKeyAtTheSameLevel) {
  for (const double level_dbm0 : {-10.0, -20.0, -30.0}) {
    for (const auto law : {G711Law::Alaw, G711Law::Ulaw}) {
      for (std::size_t leadIn = 400; leadIn < 400 + 102; leadIn += 34) {
        SCOPED_TRACE(std::to_string(level_dbm0) + " dBm0, lead-in " + std::to_string(leadIn));
        const auto heard = throughG711(under(GetParam(), keysAt(level_dbm0, leadIn), level_dbm0), law);
        EXPECT_EQ(detectKeys(heard), kAllKeys);
      }
    }
  }
}

TEST_P(DtmfUnderInterference, IsNoKeyAlone) {
  // Louder than any key it is heard under, and for longer than a long press.
  Pcm silence(samplesForMs(3000), Sample{0});
  EXPECT_EQ(detectKeys(throughG711(under(GetParam(), silence, -6.0), G711Law::Alaw)), "");
}

INSTANTIATE_TEST_SUITE_P(Lines, DtmfUnderInterference,
                         testing::Values(Interference{"hum_50Hz", {50.0}}, Interference{"hum_60Hz", {60.0}},
                                         Interference{"hum_60Hz_and_harmonics", {60.0, 180.0, 300.0}},
                                         Interference{"dial_and_busy_tone_425Hz", {425.0}},
                                         Interference{"dial_tone_350_and_440Hz", {350.0, 440.0}}),
                         [](const auto& tested) { return std::string(tested.param.name); });

struct TwistCase {
  const char* name;
  double lowBelowHigh_db;  // normal twist: the high group weaker; negative: reverse twist
};

class DtmfTwistAndOffset : public testing::TestWithParam<TwistCase> {};

// Each tone of a key anywhere in the band to accept, with the twist at its limit, at the levels
// taken: the louder tone from near full scale down to where the weaker one is the weakest taken.
TEST_P(DtmfTwistAndOffset, TakesEveryKeyWithBothAtTheirLimits) {
  const double twist_db = GetParam().lowBelowHigh_db;
  int misses = 0;
  int tries = 0;
  for (const double louder_dbm0 : {-3.0, -10.0, -20.0, -30.0}) {
    for (const double lowOffset : {-0.015, -0.0075, 0.0, 0.0075, 0.015}) {
      for (const double highOffset : {-0.015, 0.0, 0.015}) {
        for (char key : kAllKeys) {
          for (std::size_t leadIn = 400; leadIn < 400 + 102; leadIn += 17) {
            auto tone = keyTone(key);
            tone.low_hz *= 1.0 + lowOffset;
            tone.high_hz *= 1.0 + highOffset;
            tone.lowLevel_dbm0 = twist_db >= 0 ? louder_dbm0 : louder_dbm0 + twist_db;
            tone.highLevel_dbm0 = twist_db >= 0 ? louder_dbm0 - twist_db : louder_dbm0;
            ToneSource source;
            source.pauseSamples(leadIn).play(tone, 60).pause(60);
            ++tries;
            if (detectKeys(source.samples()) != std::string(1, key)) {
              ++misses;
              ADD_FAILURE() << "key " << key << " at " << louder_dbm0 << " dBm0, offsets " << lowOffset * 100 << "% / "
                            << highOffset * 100 << "%, lead-in " << leadIn;
            }
          }
        }
      }
    }
  }
  EXPECT_EQ(misses, 0) << "of " << tries;
}

INSTANTIATE_TEST_SUITE_P(Q24, DtmfTwistAndOffset,
                         testing::Values(TwistCase{"normal_8dB", 8.0}, TwistCase{"reverse_4dB", -4.0}),
                         [](const auto& tested) { return std::string(tested.param.name); });

}  // namespace
}  // namespace board::dtmf::test
