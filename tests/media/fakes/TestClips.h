// SPDX-License-Identifier: BSD-3-Clause
// Clips whose every sample is non-zero and tells where it came from.
#pragma once

#include <memory>

#include "audio/AudioFormat.h"
#include "media/PlayRequest.h"

namespace board::media::testing {

// Sample i is base + i % 1000 + 1, so clips with bases 1000 apart never share a value.
inline PcmPtr markedClip(std::size_t length, int base) {
  auto pcm = std::make_shared<Pcm>(length);
  for (std::size_t i = 0; i < length; ++i) (*pcm)[i] = static_cast<Sample>(base + static_cast<int>(i % 1000) + 1);
  return pcm;
}

inline PcmPtr levelClip(std::size_t length, Sample level) { return std::make_shared<Pcm>(length, level); }

inline PlayRequest playOf(std::vector<Segment> segments, std::uint64_t id, DtmfMask terminationDigits = 0) {
  return PlayRequest{std::move(segments), terminationDigits, id};
}

// What a play must put on the line: its segments back to back.
inline Pcm concatenation(const std::vector<Segment>& segments) {
  Pcm all;
  for (const auto& s : segments) {
    if (s.isSilence())
      all.insert(all.end(), s.sampleCount(), Sample{0});
    else
      all.insert(all.end(), s.pcm()->begin(), s.pcm()->end());
  }
  return all;
}

}  // namespace board::media::testing
