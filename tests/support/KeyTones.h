// SPDX-License-Identifier: BSD-3-Clause
// The caller's key presses as in-band DTMF, made by the board's own tone generator.
#pragma once

#include <gtest/gtest.h>

#include <string_view>

#include "dtmf/KeyTones.h"

namespace testsupport {

inline board::Pcm keyTones(std::string_view keys) {
  board::Pcm pcm = board::dtmf::keyTones(keys);
  EXPECT_FALSE(pcm.empty()) << "not DTMF keys: " << keys;
  return pcm;
}

}  // namespace testsupport
