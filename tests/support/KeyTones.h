// SPDX-License-Identifier: BSD-3-Clause
// The caller's key presses as in-band DTMF, made by the board's own tone generator.
#pragma once

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "audio/AudioFormat.h"
#include "dtmf/DtmfGenerator.h"

namespace testsupport {

inline board::Pcm keyTones(std::string_view keys) {
  board::dtmf::DtmfGenerator generator;
  EXPECT_TRUE(generator.queue(keys));
  board::Pcm pcm;
  std::vector<board::Sample> frame(board::kFrameSamples);
  while (generator.busy()) {
    generator.generate(frame);
    pcm.insert(pcm.end(), frame.begin(), frame.end());
  }
  return pcm;
}

}  // namespace testsupport
