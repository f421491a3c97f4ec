// SPDX-License-Identifier: BSD-3-Clause
// Runs a whole signal through a fresh detector and collects what it reports.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "audio/AudioFormat.h"
#include "dtmf/DtmfDetector.h"

namespace board::dtmf::test {

struct Detection {
  DetectedDigit digit;
  std::int64_t atSample;  // from the start of the signal
};

std::vector<Detection> detectAll(const Pcm& signal, std::size_t frame_samples = kFrame_samples,
                                 const DtmfDetectorSettings& settings = {});

// The symbols alone, in order.
std::string detectKeys(const Pcm& signal, std::size_t frame_samples = kFrame_samples,
                       const DtmfDetectorSettings& settings = {});

}  // namespace board::dtmf::test
