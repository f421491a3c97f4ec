// SPDX-License-Identifier: BSD-3-Clause
// A detector that "hears" key d in any frame starting with kKeyMarker + d.
#pragma once

#include <mutex>

#include "media/DigitDetector.h"

namespace board::media::testing {

// Carries a key as a plain sample value: keyFrame fills a frame with the marker plus the key, and
// the detector subtracts the marker from the first sample to get it back.
inline constexpr Sample kKeyMarker = 7000;

inline Pcm keyFrame(int value) { return Pcm(kFrame_samples, static_cast<Sample>(kKeyMarker + value)); }

class ScriptedDetector final : public DigitDetector {
 public:
  void process(std::span<const Sample> frame, std::vector<int>& digitValuesOut) override {
    std::lock_guard lock(mutex_);
    ++framesProcessed_;
    // Key 3 arrives as 7003 and gives 3; silence gives -7000 and is ignored. The frame must not be
    // empty.
    const int value = frame[0] - kKeyMarker;
    // Nothing is remembered between frames, so two key frames in a row report the key twice.
    if (value >= 0 && value < 16) digitValuesOut.push_back(value);
  }
  void reset() override {
    std::lock_guard lock(mutex_);
    ++resets_;
  }

  int framesProcessed() const {
    std::lock_guard lock(mutex_);
    return framesProcessed_;
  }
  int resets() const {
    std::lock_guard lock(mutex_);
    return resets_;
  }

 private:
  mutable std::mutex mutex_;
  int framesProcessed_ = 0;
  int resets_ = 0;
};

}  // namespace board::media::testing
