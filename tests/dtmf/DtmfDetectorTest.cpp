// SPDX-License-Identifier: BSD-3-Clause
#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "DetectKeys.h"
#include "ToneSource.h"
#include "audio/DtmfDigits.h"
#include "dtmf/DtmfDetector.h"

namespace board::dtmf::test {
namespace {

const std::string kAllKeys(kDtmfSymbols.begin(), kDtmfSymbols.end());

// One press of a key between pauses long enough to isolate it.
Pcm singlePress(const DualTone& tone, int duration_ms = 60, std::size_t leadIn_samples = 400) {
  ToneSource source;
  source.pauseSamples(leadIn_samples).play(tone, duration_ms).pause(60);
  return source.samples();
}

TEST(DtmfDetector, ReportsEachOfTheSixteenKeysOnceWithItsValue) {
  for (std::size_t value = 0; value < kDtmfSymbols.size(); ++value) {
    const char symbol = kDtmfSymbols[value];
    SCOPED_TRACE(std::string("key ") + symbol);
    const auto found = detectAll(singlePress(keyTone(symbol)));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].digit.symbol, symbol);
    EXPECT_EQ(found[0].digit.value, static_cast<int>(value));
  }
}

TEST(DtmfDetector, ResultDoesNotDependOnFrameLength) {
  ToneSource source;
  for (char symbol : kAllKeys) source.key(symbol, 50).pause(50);
  // Some near the weakest level taken, after stretches that are quiet but not silent.
  for (char symbol : kAllKeys) source.play(keyTone(symbol, -37.0), 45).pause(70);
  Pcm signal = source.samples();
  std::mt19937 random(11);
  std::uniform_int_distribution<int> noise(-30, 30);
  for (auto& s : signal) s = static_cast<Sample>(s + noise(random));

  auto positions = [](const std::vector<Detection>& found) {
    std::vector<std::pair<char, std::int64_t>> out;
    for (const auto& d : found) out.emplace_back(d.digit.symbol, d.atSample);
    return out;
  };
  const auto reference = positions(detectAll(signal, kFrame_samples));
  ASSERT_EQ(reference.size(), 2 * kAllKeys.size());
  for (std::size_t frame : {1u, 80u, 101u, 102u, 103u, 333u, 4000u}) {
    SCOPED_TRACE("frame of " + std::to_string(frame));
    EXPECT_EQ(positions(detectAll(signal, frame)), reference);
  }
}

TEST(DtmfDetector, ConfirmsAPressBetween20And40MsAfterTheToneStarts) {
  constexpr std::size_t kToneStart = 1000;
  const auto found = detectAll(singlePress(keyTone('5'), 60, kToneStart));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_GE(found[0].atSample, static_cast<std::int64_t>(kToneStart + samplesForMs(20)));
  EXPECT_LE(found[0].atSample, static_cast<std::int64_t>(kToneStart + samplesForMs(40)));
}

struct FrequencyOffsetCase {
  double lowOffset_percent;
  double highOffset_percent;
  bool detected;
};

void PrintTo(const FrequencyOffsetCase& c, std::ostream* out) {
  *out << "low " << c.lowOffset_percent << "%, high " << c.highOffset_percent << "%";
}

// Each key with its tones off frequency, one or both at once: a generator whose clock runs fast
// or slow shifts both tones the same way. The lead-ins move the tones across the receiver's
// blocks and start them at different phases.
class DtmfDetectorFrequencyOffset : public testing::TestWithParam<FrequencyOffsetCase> {};

TEST_P(DtmfDetectorFrequencyOffset, AcceptsWithinToleranceOnly) {
  const auto [lowOffset_percent, highOffset_percent, detected] = GetParam();
  for (char symbol : kAllKeys) {
    for (std::size_t leadIn = 400; leadIn < 400 + 102; leadIn += 17) {
      SCOPED_TRACE(std::string("key ") + symbol + ", lead-in of " + std::to_string(leadIn) + " samples");
      auto tone = keyTone(symbol, -20.0);
      tone.low_hz *= 1.0 + lowOffset_percent / 100.0;
      tone.high_hz *= 1.0 + highOffset_percent / 100.0;
      EXPECT_EQ(detectKeys(singlePress(tone, 60, leadIn)), detected ? std::string(1, symbol) : std::string());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Q24Accept, DtmfDetectorFrequencyOffset,
                         testing::Values(FrequencyOffsetCase{+1.5, 0, true}, FrequencyOffsetCase{-1.5, 0, true},
                                         FrequencyOffsetCase{0, +1.5, true}, FrequencyOffsetCase{0, -1.5, true},
                                         FrequencyOffsetCase{+1.5, +1.5, true}, FrequencyOffsetCase{-1.5, -1.5, true},
                                         FrequencyOffsetCase{+1.5, -1.5, true}, FrequencyOffsetCase{-1.5, +1.5, true}));

INSTANTIATE_TEST_SUITE_P(Q24Reject, DtmfDetectorFrequencyOffset,
                         testing::Values(FrequencyOffsetCase{+3.5, 0, false}, FrequencyOffsetCase{-3.5, 0, false},
                                         FrequencyOffsetCase{0, +3.5, false}, FrequencyOffsetCase{0, -3.5, false},
                                         FrequencyOffsetCase{+3.5, +3.5, false}, FrequencyOffsetCase{-3.5, -3.5, false},
                                         FrequencyOffsetCase{+1.5, +3.5, false},
                                         FrequencyOffsetCase{-3.5, -1.5, false}));

struct LevelCase {
  double low_dbm0;
  double high_dbm0;
  bool detected;
};

class DtmfDetectorLevels : public testing::TestWithParam<LevelCase> {};

TEST_P(DtmfDetectorLevels, AcceptsLevelsAndTwistWithinLimits) {
  const auto [low_dbm0, high_dbm0, detected] = GetParam();
  for (char symbol : kAllKeys) {
    SCOPED_TRACE(std::string("key ") + symbol);
    auto tone = keyTone(symbol);
    tone.lowLevel_dbm0 = low_dbm0;
    tone.highLevel_dbm0 = high_dbm0;
    EXPECT_EQ(detectKeys(singlePress(tone)), detected ? std::string(1, symbol) : std::string());
  }
}

INSTANTIATE_TEST_SUITE_P(Level, DtmfDetectorLevels,
                         testing::Values(LevelCase{-6, -6, true}, LevelCase{-10, -10, true}, LevelCase{-20, -20, true},
                                         LevelCase{-30, -30, true}, LevelCase{-35, -35, true},
                                         LevelCase{-38, -38, true}, LevelCase{-50, -50, false}));

// Normal twist: the high group weaker; reverse twist: the high group louder.
INSTANTIATE_TEST_SUITE_P(Twist, DtmfDetectorLevels,
                         testing::Values(LevelCase{-10, -14, true}, LevelCase{-10, -18, true},
                                         LevelCase{-10, -22, false}, LevelCase{-14, -12, true},
                                         LevelCase{-14, -10, true}, LevelCase{-18, -10, false}));

TEST(DtmfDetector, TakesA40MsToneButNotA20MsOne) {
  // The lead-in moves the tone across the receiver's blocks.
  for (std::size_t leadIn : {400u, 437u, 470u, 501u}) {
    SCOPED_TRACE("lead-in of " + std::to_string(leadIn) + " samples");
    EXPECT_EQ(detectKeys(singlePress(keyTone('8'), 40, leadIn)), "8");
    EXPECT_EQ(detectKeys(singlePress(keyTone('8'), 20, leadIn)), "");
  }
}

TEST(DtmfDetector, BridgesA10MsBreakInsideOneTone) {
  for (std::size_t leadIn = 400; leadIn < 400 + 102; leadIn += 6) {
    SCOPED_TRACE("lead-in of " + std::to_string(leadIn) + " samples");
    ToneSource source;
    source.pauseSamples(leadIn).key('7', 60).pause(10).key('7', 60).pause(60);
    EXPECT_EQ(detectKeys(source.samples()), "7");
  }
}

TEST(DtmfDetector, KeepsRepeatedPressesApart) {
  for (int gap_ms : {40, 50}) {
    for (std::size_t leadIn = 400; leadIn < 400 + 102; leadIn += 6) {
      SCOPED_TRACE("gap of " + std::to_string(gap_ms) + " ms, lead-in of " + std::to_string(leadIn));
      ToneSource source;
      source.pauseSamples(leadIn).key('7', 50).pause(gap_ms).key('7', 50).pause(60);
      EXPECT_EQ(detectKeys(source.samples()), "77");
    }
  }
}

TEST(DtmfDetector, ReportsADifferentKeyAfterAShortBreak) {
  ToneSource source;
  source.pause(50).key('1', 60).pause(10).key('2', 60).pause(10).key('1', 60);
  EXPECT_EQ(detectKeys(source.samples()), "121");
}

TEST(DtmfDetector, ResetForgetsAToneHalfHeard) {
  // 45 ms of tone in all; 25 ms before the reset and 20 ms after are each too short.
  ToneSource source;
  source.pause(20).key('4', 45).pause(60);
  const std::span<const Sample> all(source.samples());
  const auto firstHalf = all.first(samplesForMs(20 + 25));
  const auto secondHalf = all.subspan(firstHalf.size());

  DtmfDetector detector;
  std::size_t reported = detector.process(firstHalf).size();
  detector.reset();
  reported += detector.process(secondHalf).size();
  EXPECT_EQ(reported, 0u);

  // Without the reset the halves make one press.
  DtmfDetector unbroken;
  EXPECT_EQ(unbroken.process(firstHalf).size() + unbroken.process(secondHalf).size(), 1u);
}

}  // namespace
}  // namespace board::dtmf::test
