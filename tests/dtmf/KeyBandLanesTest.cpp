// SPDX-License-Identifier: BSD-3-Clause
// Many ports' fronts run a port to a lane must give each port exactly what its own front gives
// alone, block after block (the high-pass carrying on), however many lanes are filled and on
// whichever vector unit, or a port's keys would depend on who else is talking.
#include <gtest/gtest.h>
#include <spandsp.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "dtmf/KeyBandFront.h"
#include "dtmf/KeyBandLanes.h"
#include "dtmf/SpandspDtmf.h"

#undef lrint
#undef lrintf

namespace board::dtmf::test {
namespace {

const char* vectorsName(FrontVectors v) {
  return v == FrontVectors::Widest ? "Widest" : v == FrontVectors::Avx2 ? "Avx2" : "Portable";
}

constexpr std::size_t kBlock_samples = 102;

class KeyBandLanesOn : public ::testing::TestWithParam<FrontVectors> {
 protected:
  void SetUp() override {
    if (!KeyBandFront::useVectors(GetParam())) GTEST_SKIP() << "this CPU has not these vector units";
  }
  void TearDown() override { KeyBandFront::useVectors(FrontVectors::Widest); }
};

INSTANTIATE_TEST_SUITE_P(Vectors, KeyBandLanesOn,
                         ::testing::Values(FrontVectors::Widest, FrontVectors::Avx2, FrontVectors::Portable),
                         [](const auto& testCase) { return std::string(vectorsName(testCase.param)); });

TEST_P(KeyBandLanesOn, EachLaneGivesWhatItsPortsFrontGivesAlone) {
  const std::vector<double> frequencies = {697.0, 770.0, 852.0, 941.0, 1209.0, 1336.0, 1477.0, 1633.0};
  std::mt19937 random(11);
  std::uniform_int_distribution<int> sample(-32768, 32767);
  std::uniform_int_distribution<std::size_t> cut(0, kBlock_samples);
  const std::size_t width = KeyBandLanes::width();
  // One lane, a pass not full, full passes and one lane past them.
  for (const std::size_t ports : {std::size_t{1}, width - 1, width, 2 * width + 1, std::size_t{64}}) {
    std::vector<KeyBandFront> together(ports, KeyBandFront(frequencies, kBlock_samples));
    std::vector<KeyBandFront> alone(ports, KeyBandFront(frequencies, kBlock_samples));
    for (int round = 0; round < 6; ++round) {
      SCOPED_TRACE(std::to_string(ports) + " ports, block " + std::to_string(round));
      std::vector<std::vector<Sample>> in(ports, std::vector<Sample>(kBlock_samples));
      std::vector<std::vector<Sample>> outTogether(ports), outAlone(ports, std::vector<Sample>(kBlock_samples));
      std::vector<KeyBandLanes::Block> blocks;
      for (std::size_t p = 0; p < ports; ++p) {
        // Loud enough on some ports to clip at the high-pass's limits.
        for (auto& s : in[p]) s = static_cast<Sample>(sample(random) >> ((p + round) % 9));
        alone[p].startFilters();
        alone[p].process(in[p], outAlone[p]);
        together[p].startFilters();
        // The head in the output itself, as the receiver keeps a block's first samples.
        const std::size_t at = cut(random);
        outTogether[p].assign(in[p].begin(), in[p].end());
        blocks.push_back({&together[p], std::span<const Sample>(outTogether[p]).first(at),
                          std::span<const Sample>(in[p]).subspan(at), std::span(outTogether[p])});
      }
      // Half the rounds as a whole, half pass by pass with what each pass leaves.
      if (round % 2 == 0) {
        KeyBandLanes::run(blocks);
      } else {
        KeyBandLanes::Pass pass;
        for (std::size_t first = 0; first < ports; first += width) {
          const auto some = std::span(blocks).subspan(first, std::min(width, ports - first));
          KeyBandLanes::runOnce(some, pass);
          for (std::size_t lane = 0; lane < some.size(); ++lane) {
            const std::size_t p = first + lane;
            std::int64_t squares = 0;
            for (const Sample s : outAlone[p]) squares += std::int32_t{s} * s;
            ASSERT_EQ(pass.energy[lane], squares) << "port " << p;
            for (std::size_t f = 0; f < frequencies.size(); ++f)
              ASSERT_EQ(static_cast<double>(pass.filterEnergy[lane][f]), alone[p].energy(f))
                  << "port " << p << ", filter " << f;
            pass.copyOut(lane, some[lane].out);
          }
        }
      }
      for (std::size_t p = 0; p < ports; ++p) {
        ASSERT_EQ(outTogether[p], outAlone[p]) << "port " << p;
        for (std::size_t f = 0; f < frequencies.size(); ++f)
          ASSERT_EQ(together[p].energy(f), alone[p].energy(f)) << "port " << p << ", filter " << f;
      }
    }
  }
}

TEST_P(KeyBandLanesOn, ProbesGiveSpandspsEnergiesOnEachBlock) {
  std::mt19937 random(5);
  std::uniform_int_distribution<int> sample(-32768, 32767);
  std::uniform_real_distribution<double> frequency(680.0, 1660.0);
  for (const std::size_t count : {std::size_t{1}, KeyBandLanes::width() + 3}) {
    std::vector<std::vector<Sample>> samples(count, std::vector<Sample>(kBlock_samples));
    std::vector<std::array<double, 4>> frequencies(count);
    std::vector<KeyBandLanes::ProbeBlock> blocks;
    for (std::size_t b = 0; b < count; ++b) {
      for (auto& s : samples[b]) s = static_cast<Sample>(sample(random) >> (b % 7));
      KeyBandLanes::ProbeBlock block{samples[b], {}};
      for (std::size_t j = 0; j < 4; ++j) {
        frequencies[b][j] = frequency(random);
        block.coefficients[j] = goertzelCoefficient(frequencies[b][j], kBlock_samples);
      }
      blocks.push_back(block);
    }
    std::vector<std::array<double, 4>> energies(count);
    KeyBandLanes::runProbes(blocks, energies);
    for (std::size_t b = 0; b < count; ++b)
      for (std::size_t j = 0; j < 4; ++j) {
        goertzel_descriptor_t descriptor;
        make_goertzel_descriptor(&descriptor, static_cast<float>(frequencies[b][j]), static_cast<int>(kBlock_samples));
        goertzel_state_t state;
        goertzel_init(&state, &descriptor);
        for (const Sample s : samples[b]) goertzel_samplex(&state, goertzel_preadjust_amp(s));
        ASSERT_EQ(energies[b][j], static_cast<double>(goertzel_result(&state))) << "block " << b << ", probe " << j;
      }
  }
}

}  // namespace
}  // namespace board::dtmf::test
