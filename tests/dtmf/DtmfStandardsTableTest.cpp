// SPDX-License-Identifier: BSD-3-Clause
// The receiver against the corners of ITU-T Q.24 and ETSI ES 201 235-3, one row a corner: each
// key pressed twice, through A-law and mu-law, with the line's noise, as spandsp's own receiver
// tests push their tones through a codec and white noise.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "DetectKeys.h"
#include "LineSignal.h"
#include "ToneSource.h"
#include "audio/DtmfDigits.h"

namespace board::dtmf::test {
namespace {

constexpr double kNoNoise = std::numeric_limits<double>::infinity();

struct Corner {
  const char* name;
  double low_dbm0 = -20.0;
  double high_dbm0 = -20.0;
  double lowOffset_percent = 0.0;
  double highOffset_percent = 0.0;
  int on_ms = 60;
  int pause_ms = 60;     // between the two presses of a key
  double snr_db = 40.0;  // white noise this far below each tone
  int pressesHeard = 2;  // of each key's two: 1 when the pause is bridged, 0 when refused
};

// clang-format off
const Corner kCorners[] = {
    // Q.24 / ES 201 235-3: frequency within 1.5% taken, 3.5% off refused, either tone.
    {.name = "Deviation_BothLow1_5", .lowOffset_percent = -1.5, .highOffset_percent = -1.5},
    {.name = "Deviation_BothHigh1_5", .lowOffset_percent = 1.5, .highOffset_percent = 1.5},
    {.name = "Deviation_Apart1_5", .lowOffset_percent = -1.5, .highOffset_percent = 1.5},
    {.name = "Deviation_Together1_5", .lowOffset_percent = 1.5, .highOffset_percent = -1.5},
    {.name = "Deviation_LowMinus3_5", .lowOffset_percent = -3.5, .pressesHeard = 0},
    {.name = "Deviation_LowPlus3_5", .lowOffset_percent = 3.5, .pressesHeard = 0},
    {.name = "Deviation_HighMinus3_5", .highOffset_percent = -3.5, .pressesHeard = 0},
    {.name = "Deviation_HighPlus3_5", .highOffset_percent = 3.5, .pressesHeard = 0},
    // Level per tone: the loudest a telephone sends, the weakest the board takes (line loss on
    // top of the standards' -25 to -30 dBm0), and well below it refused.
    {.name = "Level_Loud", .low_dbm0 = -3.0, .high_dbm0 = -3.0},
    {.name = "Level_Weakest", .low_dbm0 = -38.0, .high_dbm0 = -38.0},
    {.name = "Level_BelowSensitivity", .low_dbm0 = -50.0, .high_dbm0 = -50.0, .pressesHeard = 0},
    // Twist: the high group up to 8 dB weaker (normal) or 4 dB louder (reverse) taken, also at the
    // edges of level and of frequency at once.
    {.name = "Twist_Normal8", .low_dbm0 = -12.0, .high_dbm0 = -20.0},
    {.name = "Twist_Reverse4", .low_dbm0 = -24.0, .high_dbm0 = -20.0},
    {.name = "Twist_Normal8_WeakAndOff", .low_dbm0 = -30.0, .high_dbm0 = -38.0, .lowOffset_percent = -1.5, .highOffset_percent = -1.5},
    {.name = "Twist_Reverse4_WeakAndOff", .low_dbm0 = -38.0, .high_dbm0 = -34.0, .lowOffset_percent = 1.5, .highOffset_percent = 1.5},
    {.name = "Twist_Normal12", .low_dbm0 = -10.0, .high_dbm0 = -22.0, .pressesHeard = 0},
    {.name = "Twist_Reverse8", .low_dbm0 = -18.0, .high_dbm0 = -10.0, .pressesHeard = 0},
    // Duration: 40 ms taken, 20 ms refused; pause: 40 ms parts two presses, a 10 ms break is
    // bridged into one.
    {.name = "Duration_40ms", .on_ms = 40},
    {.name = "Duration_20ms", .on_ms = 20, .pressesHeard = 0},
    {.name = "Pause_40ms", .on_ms = 40, .pause_ms = 40},
    {.name = "Interruption_10ms", .pause_ms = 10, .pressesHeard = 1},
    // Signal to noise: white noise 15 dB below each tone, at the weakest level too.
    {.name = "Noise_15dB", .snr_db = 15.0},
    {.name = "Noise_15dB_Weak", .low_dbm0 = -30.0, .high_dbm0 = -30.0, .snr_db = 15.0},
    {.name = "Noise_15dB_Twist8", .low_dbm0 = -12.0, .high_dbm0 = -20.0, .snr_db = 15.0},
};
// clang-format on

void PrintTo(const Corner& c, std::ostream* out) { *out << c.name; }

class DtmfStandardsTable : public testing::TestWithParam<Corner> {};

Pcm pressedTwice(const Corner& c, char key, std::size_t leadIn_samples) {
  auto tone = keyTone(key);
  tone.low_hz *= 1.0 + c.lowOffset_percent / 100.0;
  tone.high_hz *= 1.0 + c.highOffset_percent / 100.0;
  tone.lowLevel_dbm0 = c.low_dbm0;
  tone.highLevel_dbm0 = c.high_dbm0;
  ToneSource source;
  source.pauseSamples(leadIn_samples).play(tone, c.on_ms).pause(c.pause_ms).play(tone, c.on_ms).pause(80);
  return source.samples();
}

TEST_P(DtmfStandardsTable, HearsEachKeyAsTheCornerAsks) {
  const Corner& c = GetParam();
  const double weaker_dbm0 = std::min(c.low_dbm0, c.high_dbm0);
  int seed = 1;
  for (const auto law : {G711Law::Alaw, G711Law::Ulaw}) {
    for (char key : kDtmfSymbols) {
      for (std::size_t leadIn = 400; leadIn < 400 + 102; leadIn += 51) {
        SCOPED_TRACE(std::string("key ") + key + (law == G711Law::Alaw ? ", A-law" : ", mu-law") + ", lead-in " +
                     std::to_string(leadIn));
        Pcm line = pressedTwice(c, key, leadIn);
        if (c.snr_db != kNoNoise) line = withNoise(std::move(line), weaker_dbm0 - c.snr_db, seed++);
        EXPECT_EQ(detectKeys(throughG711(std::move(line), law)), std::string(c.pressesHeard, key));
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Q24AndEs201235, DtmfStandardsTable, testing::ValuesIn(kCorners),
                         [](const auto& tested) { return std::string(tested.param.name); });

TEST(DtmfStandardsTable, HearsNoKeyInNoiseAlone) {
  // Louder than any key's tone, for longer than any press.
  for (const auto law : {G711Law::Alaw, G711Law::Ulaw}) {
    Pcm quiet(samplesForMs(10'000), Sample{0});
    EXPECT_EQ(detectKeys(throughG711(withNoise(std::move(quiet), -10.0, 7), law)), "");
  }
}

}  // namespace
}  // namespace board::dtmf::test
