// SPDX-License-Identifier: BSD-3-Clause
// In-band key detection for one port; the engine owns one per port.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "audio/AudioFormat.h"

namespace board::media {

class DigitDetector {
 public:
  virtual ~DigitDetector() = default;
  // Appends the values (0-15, as dtmfValueOf) of the keys confirmed in this frame.
  virtual void process(std::span<const Sample> frame, std::vector<int>& digitValuesOut) = 0;
  // Forgets any tone in progress, as at the start of a call.
  virtual void reset() = 0;
};

// Empty, or returning null, means no in-band detection.
using DetectorFactory = std::function<std::unique_ptr<DigitDetector>()>;

}  // namespace board::media
