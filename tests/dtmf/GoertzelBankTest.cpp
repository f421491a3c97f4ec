// SPDX-License-Identifier: BSD-3-Clause
// The bank runs spandsp's Goertzel filters side by side; it must give exactly what spandsp's own
// sample-by-sample update gives, or the detector would decide differently near its limits.
#include <gtest/gtest.h>
#include <spandsp.h>

#include <random>
#include <string>
#include <vector>

#include "dtmf/SpandspDtmf.h"

#undef lrint
#undef lrintf

namespace board::dtmf::test {
namespace {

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

class GoertzelBankOn : public ::testing::TestWithParam<GoertzelVectors> {
 protected:
  void SetUp() override {
    if (!GoertzelBank::useVectors(GetParam())) GTEST_SKIP() << "this CPU has no vector unit wider than SSE2";
  }
  void TearDown() override { GoertzelBank::useVectors(GoertzelVectors::Widest); }
};

INSTANTIATE_TEST_SUITE_P(Vectors, GoertzelBankOn, ::testing::Values(GoertzelVectors::Widest, GoertzelVectors::Portable),
                         [](const auto& testCase) {
                           return std::string(testCase.param == GoertzelVectors::Widest ? "Widest" : "Portable");
                         });

TEST_P(GoertzelBankOn, GivesSpandspsEnergiesBitForBit) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int> sample(-32768, 32767);
  std::uniform_real_distribution<double> frequency(300.0, 3400.0);
  for (const std::size_t filters : {1u, 3u, 4u, 7u, 8u, 12u, 16u}) {
    std::vector<double> frequencies(filters);
    for (auto& f : frequencies) f = frequency(random);
    GoertzelBank bank(frequencies, 102);
    for (int trial = 0; trial < 20; ++trial) {
      std::vector<Sample> block(102);
      for (auto& s : block) s = static_cast<Sample>(sample(random) >> (trial % 8));
      std::vector<double> energies(filters);
      bank.measure(block, energies);
      EXPECT_EQ(energies, spandspEnergies(frequencies, block)) << filters << " filters, trial " << trial;
      // The same for a chosen few of them, the last first.
      if (filters < 2) continue;
      const std::vector<std::size_t> which = {filters - 1, 0};
      std::vector<double> chosen(which.size());
      bank.measure(block, which, chosen);
      const auto all = spandspEnergies(frequencies, block);
      EXPECT_EQ(chosen, (std::vector<double>{all[filters - 1], all[0]}));
    }
  }
}

}  // namespace
}  // namespace board::dtmf::test
