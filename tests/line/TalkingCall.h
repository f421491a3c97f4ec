// SPDX-License-Identifier: BSD-3-Clause
// A call's media thread as the recording tests play it: frame n says n * kFrame_samples + i at
// its sample i, sent, and its negative, heard, except every third frame where nothing is heard;
// what the queue took is what the file must hold. No sent frame is all zeros, so a frame of
// silence on both channels in the file is one the recording lost.
#pragma once

#include <gtest/gtest.h>

#include <span>

#include "audioio/RecordingWriter.h"

namespace board::audioio {

struct TalkingCall {
  explicit TalkingCall(RecordingTrack& queue) : track(queue) {}
  // False: the queue had no room for this frame.
  bool frame() {
    Pcm sentFrame(kFrame_samples), heardFrame(kFrame_samples, 0);
    const bool nothingHeard = next % 3 == 2;
    for (int i = 0; i < kFrame_samples; ++i) {
      sentFrame[i] = static_cast<Sample>(next * kFrame_samples + i);
      if (!nothingHeard) heardFrame[i] = static_cast<Sample>(-sentFrame[i] - 1);
    }
    ++next;
    if (!track.pushHeard(nothingHeard ? std::span<const Sample>() : std::span<const Sample>(heardFrame))) return false;
    track.pushSent(sentFrame);
    sent.insert(sent.end(), sentFrame.begin(), sentFrame.end());
    heard.insert(heard.end(), heardFrame.begin(), heardFrame.end());
    return true;
  }
  void frames(std::size_t count) {
    for (std::size_t n = 0; n < count; ++n) ASSERT_TRUE(frame()) << "frame " << next - 1;
  }
  RecordingTrack& track;
  int next = 0;
  Pcm sent, heard;
};

}  // namespace board::audioio
