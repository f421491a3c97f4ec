// SPDX-License-Identifier: BSD-3-Clause
// In-band key detection for one port; the engine owns one per port.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "audio/AudioFormat.h"

namespace board::media {

class DetectorLanes;

class DigitDetector {
 public:
  virtual ~DigitDetector() = default;
  // Appends the values (0-15, as dtmfValueOf) of the keys confirmed in this frame.
  virtual void process(std::span<const Sample> frame, std::vector<int>& digitValuesOut) = 0;
  // Forgets any tone in progress, as at the start of a call.
  virtual void reset() = 0;
  // Detectors that name the same lanes can hear a group's frames together; none by default.
  virtual const DetectorLanes* lanes() const { return nullptr; }
};

// Runs many ports' detectors side by side (a port to each vector lane), where one detector alone
// would leave the vector units idle.
class DetectorLanes {
 public:
  struct Heard {
    DigitDetector* detector;  // whose lanes() is this
    std::span<const Sample> frame;
    std::vector<int>* digitValuesOut;
  };
  // The most taken at once.
  static constexpr std::size_t kMostPorts = 64;

  // As process() on each detector in turn, with the same results; no detector twice.
  virtual void process(std::span<const Heard> heard) const = 0;

 protected:
  ~DetectorLanes() = default;
};

// Empty, or returning null, means no in-band detection.
using DetectorFactory = std::function<std::unique_ptr<DigitDetector>()>;

}  // namespace board::media
