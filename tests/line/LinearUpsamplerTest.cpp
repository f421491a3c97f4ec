// SPDX-License-Identifier: BSD-3-Clause
#include "audioio/LinearUpsampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace board::audioio {
namespace {

// Checks a streaming rate converter at several output rates: how many samples come out, that
// splitting the input changes nothing, and that outputs lie on straight lines between inputs.
// process() appends to the vector it is given and continues from the call before, so each separate
// stream needs its own instance.
class LinearUpsamplerRate : public ::testing::TestWithParam<int> {};

TEST_P(LinearUpsamplerRate, OneSecondInGivesOneSecondOutAtTheDeviceRate) {
  LinearUpsampler upsampler(GetParam());
  std::vector<Sample> out;
  const Pcm frame(kFrame_samples, 0);
  for (int i = 0; i < 50 * 60; ++i) upsampler.process(frame, out);  // a minute, frame by frame: no drift

  EXPECT_EQ(out.size(), static_cast<std::size_t>(GetParam()) * 60);
}

TEST_P(LinearUpsamplerRate, BlockBoundariesLeaveNoTrace) {
  Pcm input(1000);
  for (std::size_t i = 0; i < input.size(); ++i) input[i] = static_cast<Sample>((i * 7919) % 20000 - 10000);
  LinearUpsampler whole(GetParam());
  std::vector<Sample> expected;
  whole.process(input, expected);

  LinearUpsampler pieces(GetParam());
  std::vector<Sample> got;
  // Block lengths run from 1 to 13 and start again; the last, due to be 13 at offset 988, is cut
  // to the 12 samples left.
  for (std::size_t offset = 0, size = 1; offset < input.size(); offset += size, size = size % 13 + 1) {
    pieces.process(std::span(input).subspan(offset, std::min(size, input.size() - offset)), got);
  }
  EXPECT_EQ(got, expected);
}

TEST_P(LinearUpsamplerRate, OutputLiesOnTheLinesBetweenInputSamples) {
  // The last step falls by 65535, more than a 16-bit difference can hold.
  const Pcm input{0, 6000, -6000, -6000, 32767, -32768};
  LinearUpsampler upsampler(GetParam());
  std::vector<Sample> out;
  upsampler.process(input, out);

  // Output sample k sits at time k / rate, one input sample late.
  const double step = static_cast<double>(kSampleRate_hz) / GetParam();
  ASSERT_LE(out.size(), input.size() * static_cast<std::size_t>(GetParam() / kSampleRate_hz + 1));
  for (std::size_t k = 0; k < out.size(); ++k) {
    const double position = static_cast<double>(k) * step - 1.0;
    const auto left = static_cast<std::ptrdiff_t>(std::floor(position));
    // Before the first input the line starts from silence. With six outputs per input, output 9
    // sits at 0.5, halfway from 0 to 6000: 3000.
    const double from = left < 0 ? 0.0 : input[static_cast<std::size_t>(left)];
    const double to = input[static_cast<std::size_t>(left + 1)];
    const double expected = from + (to - from) * (position - static_cast<double>(left));
    EXPECT_NEAR(out[k], expected, 1.0) << "output " << k;
  }
}

INSTANTIATE_TEST_SUITE_P(DeviceRates, LinearUpsamplerRate, ::testing::Values(48000, 44100, 16000, 8000));

}  // namespace
}  // namespace board::audioio
