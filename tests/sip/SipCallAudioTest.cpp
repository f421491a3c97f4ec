// SPDX-License-Identifier: BSD-3-Clause
// What a SIP call's audio hands the media thread of what came in: nothing until a little has
// gathered, then whole frames in order, read where they lie; once it runs dry, it goes on as
// soon as more comes, without gathering again (the jitter it showed raises the target instead).
#include <gtest/gtest.h>

#include <vector>

#include "sip/media/G711.h"
#include "sip/media/SipCallAudio.h"

namespace {

using board::kFrame_samples;
using board::Sample;
using board::sip::Codec;
using board::sip::SipCallAudio;

// One frame of A-law whose every sample decodes to the same level, distinct for each `n`.
std::vector<std::uint8_t> frameOf(int n) {
  std::vector<Sample> level(kFrame_samples, static_cast<Sample>(1000 * n));
  std::vector<std::uint8_t> payload(kFrame_samples);
  board::sip::encodeG711(Codec::Pcma, level, payload);
  return payload;
}

// The level at a frame's end: its start may be blended with what was made up while it ran dry.
Sample levelOf(std::span<const Sample> frame) { return frame.empty() ? Sample{0} : frame.back(); }

TEST(SipCallAudio, GathersTwoFramesBeforePlayingOutAndGoesOnAtOnceAfterRunningDry) {
  board::sip::prepareG711();
  SipCallAudio audio(-1, 1234, Codec::Pcma);
  std::vector<Sample> scratch(kFrame_samples);
  audio.deliver(1, 1 * kFrame_samples, frameOf(1));
  EXPECT_TRUE(audio.heardFrame(scratch).empty()) << "one frame is not enough to start";
  audio.deliver(1, 2 * kFrame_samples, frameOf(2));
  const auto first = audio.heardFrame(scratch);
  ASSERT_EQ(first.size(), kFrame_samples);
  const Sample one = levelOf(first);
  const Sample two = levelOf(audio.heardFrame(scratch));
  EXPECT_LT(one, two) << "frames in the order they came";
  EXPECT_TRUE(audio.heardFrame(scratch).empty()) << "dry";
  audio.deliver(1, 3 * kFrame_samples, frameOf(3));
  std::vector<Sample> copied(kFrame_samples);
  ASSERT_TRUE(audio.receiveFrame(copied)) << "plays on as soon as more came";
  EXPECT_GT(levelOf(copied), two);
  audio.deliver(1, 4 * kFrame_samples, frameOf(4));
  EXPECT_GT(levelOf(audio.heardFrame(scratch)), levelOf(copied));
}

}  // namespace
