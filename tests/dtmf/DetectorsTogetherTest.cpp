// SPDX-License-Identifier: BSD-3-Clause
// Ports whose detectors hear their frames together (the media thread's group, a port to each
// vector lane) must each report exactly the keys, at exactly the samples, that its detector
// reports alone: with keys, speech-like sound, tones under keys, silence and quiet pauses side by
// side, ports joining and leaving part-way, any number of ports and any vector unit.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "LineSignal.h"
#include "ToneSource.h"
#include "dtmf/DtmfDetector.h"
#include "dtmf/KeyBandFront.h"

namespace board::dtmf::test {
namespace {

const char* vectorsName(FrontVectors v) {
  return v == FrontVectors::Widest ? "Widest" : v == FrontVectors::Avx2 ? "Avx2" : "Portable";
}

// Voiced sound with a wandering pitch and syllables: its harmonics cross the key tones.
Pcm speechLike(std::size_t samples, int seed) {
  std::mt19937 random(static_cast<unsigned>(seed));
  std::uniform_real_distribution<double> pitch(90.0, 260.0);
  std::normal_distribution<double> noise(0.0, 300.0);
  Pcm pcm(samples);
  double phase = 0.0;
  double f0 = pitch(random);
  for (std::size_t n = 0; n < samples; ++n) {
    if (n % 1600 == 0) f0 = pitch(random);
    phase += 2.0 * std::numbers::pi * f0 / kSampleRate_hz;
    const double syllable = std::max(0.0, std::sin(2.0 * std::numbers::pi * static_cast<double>(n) / 2400.0));
    double v = 0.0;
    for (int h = 1; h * f0 < 3400.0; ++h) v += std::sin(h * phase) * 4000.0 / h;
    pcm[n] = static_cast<Sample>(std::clamp(syllable * v + noise(random), -32768.0, 32767.0));
  }
  return pcm;
}

Pcm keys(const std::string& symbols, double level_dbm0, double offset, int duration_ms) {
  ToneSource source;
  source.pause(30 + static_cast<int>(symbols.size()) * 7);
  for (const char symbol : symbols) {
    DualTone tone = keyTone(symbol, level_dbm0);
    tone.low_hz *= 1.0 + offset;
    tone.high_hz *= 1.0 - offset;
    source.play(tone, duration_ms).pause(45);
  }
  return source.samples();
}

// What each port's line carries: the signal kinds in turn, each port its own.
Pcm signalFor(std::size_t port, std::size_t samples) {
  Pcm pcm;
  switch (port % 6) {
    case 0:
      pcm = keys("159#", -10.0, 0.0, 60);
      break;
    case 1:
      pcm = withNoise(keys("*0D7", -24.0, 0.014, 45), -40.0, static_cast<int>(port));
      break;
    case 2:
      pcm = speechLike(samples, static_cast<int>(port));
      break;
    case 3:
      pcm = withTone(keys("2A83", -12.0, -0.012, 50), 425.0, -12.0);
      break;
    case 4:
      break;  // a silent caller
    case 5: {
      // Speech, then keys over its tail.
      pcm = speechLike(samples / 2, static_cast<int>(port));
      const Pcm pressed = keys("64C", -8.0, 0.0, 80);
      pcm.insert(pcm.end(), pressed.begin(), pressed.end());
      break;
    }
  }
  pcm.resize(samples, Sample{0});
  return pcm;
}

struct Heard {
  std::size_t frame;
  DetectedDigit digit;
  bool operator==(const Heard& o) const {
    return frame == o.frame && digit.symbol == o.digit.symbol && digit.value == o.digit.value &&
           digit.offsetSamples == o.digit.offsetSamples;
  }
};

void PrintTo(const Heard& h, std::ostream* os) {
  *os << h.digit.symbol << " at frame " << h.frame << " + " << h.digit.offsetSamples;
}

// ports, frame length, vector unit
class DetectorsTogether : public ::testing::TestWithParam<std::tuple<std::size_t, std::size_t, FrontVectors>> {
 protected:
  void SetUp() override {
    if (!KeyBandFront::useVectors(std::get<2>(GetParam()))) GTEST_SKIP() << "this CPU has not these vector units";
  }
  void TearDown() override { KeyBandFront::useVectors(FrontVectors::Widest); }
};

TEST_P(DetectorsTogether, EachPortHearsWhatItHearsAlone) {
  const auto [ports, frame_samples, vectors] = GetParam();
  constexpr std::size_t kFrames = 160;
  const std::size_t samples = kFrames * frame_samples;
  std::vector<Pcm> lines;
  for (std::size_t p = 0; p < ports; ++p) lines.push_back(signalFor(p, samples));
  // Some ports join part-way and some leave before the end, each at a frame of its own; one in
  // five is answered anew (its detector reset) in between.
  auto present = [](std::size_t port, std::size_t frame) {
    const std::size_t joins = port % 4 == 1 ? port % 23 : 0;
    const std::size_t leaves = port % 4 == 3 ? kFrames - port % 31 : kFrames;
    return frame >= joins && frame < leaves;
  };
  auto resetAt = [](std::size_t port, std::size_t frame) { return port % 5 == 2 && frame == 40 + port % 17; };

  std::vector<DtmfDetector> alone(ports), together(ports);
  std::vector<std::vector<Heard>> heardAlone(ports), heardTogether(ports);
  std::vector<DtmfDetector*> group;
  std::vector<std::span<const Sample>> frames;
  for (std::size_t f = 0; f < kFrames; ++f) {
    group.clear();
    frames.clear();
    for (std::size_t p = 0; p < ports; ++p) {
      if (resetAt(p, f)) {
        alone[p].reset();
        together[p].reset();
      }
      if (!present(p, f)) continue;
      const auto frame = std::span<const Sample>(lines[p]).subspan(f * frame_samples, frame_samples);
      for (const auto& d : alone[p].process(frame)) heardAlone[p].push_back({f, d});
      group.push_back(&together[p]);
      frames.push_back(frame);
    }
    DtmfDetector::processTogether(group, frames);
    for (std::size_t p = 0; p < ports; ++p)
      if (present(p, f))
        for (const auto& d : together[p].heardDigits()) heardTogether[p].push_back({f, d});
  }
  std::size_t keysHeard = 0;
  for (std::size_t p = 0; p < ports; ++p) {
    EXPECT_EQ(heardTogether[p], heardAlone[p]) << "port " << p;
    keysHeard += heardAlone[p].size();
  }
  // The signals do carry keys, or the comparison would prove nothing.
  EXPECT_GE(keysHeard, ports / 3);
}

INSTANTIATE_TEST_SUITE_P(Groups, DetectorsTogether,
                         ::testing::Combine(::testing::Values(std::size_t{1}, std::size_t{5}, std::size_t{16},
                                                              std::size_t{17}, std::size_t{70}),
                                            ::testing::Values(kFrame_samples, std::size_t{80}, std::size_t{400}),
                                            ::testing::Values(FrontVectors::Widest, FrontVectors::Avx2,
                                                              FrontVectors::Portable)),
                         [](const auto& testCase) {
                           return std::to_string(std::get<0>(testCase.param)) + "Ports_" +
                                  std::to_string(std::get<1>(testCase.param)) + "Samples_" +
                                  vectorsName(std::get<2>(testCase.param));
                         });

}  // namespace
}  // namespace board::dtmf::test
