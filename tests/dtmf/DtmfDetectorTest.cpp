#include <gtest/gtest.h>

#include <span>
#include <string>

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
  for (std::size_t frame : {1u, 80u, 102u, 160u, 333u, 4000u}) {
    SCOPED_TRACE("frame of " + std::to_string(frame));
    EXPECT_EQ(detectKeys(source.samples(), frame), kAllKeys);
  }
}

TEST(DtmfDetector, ConfirmsAPressBetween20And40MsAfterTheToneStarts) {
  constexpr std::size_t kToneStart = 1000;
  const auto found = detectAll(singlePress(keyTone('5'), 60, kToneStart));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_GE(found[0].atSample, static_cast<std::int64_t>(kToneStart + samplesForMs(20)));
  EXPECT_LE(found[0].atSample, static_cast<std::int64_t>(kToneStart + samplesForMs(40)));
}

enum class Group { Low, High };

struct FrequencyOffsetCase {
  Group group;
  double offset_percent;
  bool detected;
};

// One group's tone off frequency at a time, the other on its nominal value, as receiver
// test sets do it.
class DtmfDetectorFrequencyOffset : public testing::TestWithParam<FrequencyOffsetCase> {};

TEST_P(DtmfDetectorFrequencyOffset, AcceptsWithinToleranceOnly) {
  const auto [group, offset_percent, detected] = GetParam();
  const double factor = 1.0 + offset_percent / 100.0;
  for (char symbol : kAllKeys) {
    SCOPED_TRACE(std::string("key ") + symbol);
    auto tone = keyTone(symbol);
    (group == Group::Low ? tone.low_hz : tone.high_hz) *= factor;
    EXPECT_EQ(detectKeys(singlePress(tone)), detected ? std::string(1, symbol) : std::string());
  }
}

INSTANTIATE_TEST_SUITE_P(Q24, DtmfDetectorFrequencyOffset,
                         testing::Values(FrequencyOffsetCase{Group::Low, +1.5, true},
                                         FrequencyOffsetCase{Group::Low, -1.5, true},
                                         FrequencyOffsetCase{Group::Low, +3.5, false},
                                         FrequencyOffsetCase{Group::Low, -3.5, false},
                                         FrequencyOffsetCase{Group::High, +1.5, true},
                                         FrequencyOffsetCase{Group::High, -1.5, true},
                                         FrequencyOffsetCase{Group::High, +3.5, false},
                                         FrequencyOffsetCase{Group::High, -3.5, false}));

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
                         testing::Values(LevelCase{-6, -6, true}, LevelCase{-10, -10, true},
                                         LevelCase{-20, -20, true}, LevelCase{-30, -30, true},
                                         LevelCase{-35, -35, true}, LevelCase{-38, -38, true},
                                         LevelCase{-50, -50, false}));

// Normal twist: the high group weaker; reverse twist: the high group louder.
INSTANTIATE_TEST_SUITE_P(Twist, DtmfDetectorLevels,
                         testing::Values(LevelCase{-10, -14, true}, LevelCase{-10, -18, true},
                                         LevelCase{-10, -22, false}, LevelCase{-14, -12, true},
                                         LevelCase{-14, -10, true}, LevelCase{-18, -10, false}));

TEST(DtmfDetector, TakesA40MsToneButNotA20MsOne) {
  // The lead-in moves the tone across spandsp's analysis blocks.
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
