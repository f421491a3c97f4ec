// SPDX-License-Identifier: BSD-3-Clause
#include "DetectKeys.h"

#include <algorithm>
#include <span>

namespace board::dtmf::test {

std::vector<Detection> detectAll(const Pcm& signal, std::size_t frame_samples, const DtmfDetectorSettings& settings) {
  DtmfDetector detector(settings);
  // Trailing silence lets a tone at the very end be confirmed or closed.
  Pcm padded = signal;
  padded.insert(padded.end(), samplesForMs(100), Sample{0});

  std::vector<Detection> found;
  const std::span<const Sample> all(padded);
  for (std::size_t start = 0; start < all.size(); start += frame_samples) {
    const auto frame = all.subspan(start, std::min(frame_samples, all.size() - start));
    for (const auto& digit : detector.process(frame))
      found.push_back({digit, static_cast<std::int64_t>(start + digit.offsetSamples)});
  }
  return found;
}

std::string detectKeys(const Pcm& signal, std::size_t frame_samples, const DtmfDetectorSettings& settings) {
  std::string keys;
  for (const auto& found : detectAll(signal, frame_samples, settings)) keys.push_back(found.digit.symbol);
  return keys;
}

}  // namespace board::dtmf::test
