// SPDX-License-Identifier: BSD-3-Clause
// The front runs the high-pass and spandsp's Goertzel filters in one loop, on whichever vector
// unit; it must give exactly the samples the high-pass gives alone and the energies spandsp's own
// sample-by-sample update gives on them, however the samples are sliced into calls, or the
// detector would decide differently near its limits.
#include <gtest/gtest.h>
#include <spandsp.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "dtmf/KeyBandFront.h"
#include "dtmf/KeyBandHighPass.h"

#undef lrint
#undef lrintf

namespace board::dtmf::test {
namespace {

const char* vectorsName(FrontVectors v) {
  return v == FrontVectors::Widest ? "Widest" : v == FrontVectors::Avx2 ? "Avx2" : "Portable";
}

std::vector<double> spandspEnergies(const std::vector<double>& frequencies_hz, std::span<const Sample> block) {
  std::vector<double> energies;
  for (const double f : frequencies_hz) {
    goertzel_descriptor_t descriptor;
    make_goertzel_descriptor(&descriptor, static_cast<float>(f), static_cast<int>(block.size()));
    goertzel_state_t state;
    goertzel_init(&state, &descriptor);
    for (const Sample s : block) goertzel_samplex(&state, goertzel_preadjust_amp(s));
    energies.push_back(static_cast<double>(goertzel_result(&state)));
  }
  return energies;
}

class KeyBandFrontOn : public ::testing::TestWithParam<FrontVectors> {
 protected:
  void SetUp() override {
    if (!KeyBandFront::useVectors(GetParam())) GTEST_SKIP() << "this CPU has not these vector units";
  }
  void TearDown() override { KeyBandFront::useVectors(FrontVectors::Widest); }
};

INSTANTIATE_TEST_SUITE_P(Vectors, KeyBandFrontOn,
                         ::testing::Values(FrontVectors::Widest, FrontVectors::Avx2, FrontVectors::Portable),
                         [](const auto& testCase) { return std::string(vectorsName(testCase.param)); });

TEST_P(KeyBandFrontOn, GivesTheHighPasssSamplesAndSpandspsEnergiesBitForBit) {
  constexpr std::size_t kBlock_samples = 102;
  std::mt19937 random(7);
  std::uniform_int_distribution<int> sample(-32768, 32767);
  std::uniform_real_distribution<double> frequency(300.0, 3400.0);
  std::uniform_int_distribution<std::size_t> cut(0, kBlock_samples);
  // Every lane count each unit rounds to, full and with lanes left idle.
  for (const std::size_t filters : {1u, 3u, 4u, 7u, 8u, 12u, 15u, 16u}) {
    std::vector<double> frequencies(filters);
    for (auto& f : frequencies) f = frequency(random);
    KeyBandFront front(frequencies, kBlock_samples);
    KeyBandHighPass alone;
    for (int trial = 0; trial < 20; ++trial) {
      SCOPED_TRACE(std::to_string(filters) + " filters, block " + std::to_string(trial));
      std::vector<Sample> block(kBlock_samples);
      for (auto& s : block) s = static_cast<Sample>(sample(random) >> (trial % 8));
      // The high-pass carries on from block to block, as in the receiver; the filters start anew.
      std::vector<Sample> expected(kBlock_samples);
      alone.process(block, expected);
      std::vector<Sample> filtered(kBlock_samples);
      front.startFilters();
      const std::size_t at = cut(random);
      const std::int64_t squares = front.process(std::span(block).first(at), std::span(filtered).first(at)) +
                                   front.process(std::span(block).subspan(at), std::span(filtered).subspan(at));
      ASSERT_EQ(filtered, expected);
      std::vector<double> energies(filters);
      for (std::size_t i = 0; i < filters; ++i) energies[i] = front.energy(i);
      EXPECT_EQ(energies, spandspEnergies(frequencies, expected));
      std::int64_t expectedSquares = 0;
      for (const Sample s : expected) expectedSquares += std::int32_t{s} * s;
      EXPECT_EQ(squares, expectedSquares);
    }
  }
}

TEST_P(KeyBandFrontOn, AtRestAfterSilenceAsAFreshOne) {
  const std::vector<double> frequencies = {697.0, 1209.0};
  KeyBandFront used(frequencies, 102);
  KeyBandFront fresh(frequencies, 102);
  std::vector<Sample> loud(300, Sample{20000});
  std::vector<Sample> out(300);
  used.process(loud, out);
  used.restHighPass();
  used.startFilters();
  std::vector<Sample> tone(102);
  for (std::size_t n = 0; n < tone.size(); ++n) tone[n] = static_cast<Sample>(n % 16 < 8 ? 9000 : -9000);
  std::vector<Sample> fromUsed(102), fromFresh(102);
  used.process(tone, fromUsed);
  fresh.process(tone, fromFresh);
  EXPECT_EQ(fromUsed, fromFresh);
  EXPECT_EQ(used.energy(0), fresh.energy(0));
  EXPECT_EQ(used.energy(1), fresh.energy(1));
}

}  // namespace
}  // namespace board::dtmf::test
