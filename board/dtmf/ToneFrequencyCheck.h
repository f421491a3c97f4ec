// ITU-T Q.24 frequency tolerance, checked again after spandsp: its 12.75 ms blocks are too
// short to tell a low-group tone 3.5% off from one on frequency, so some pass. Each tone
// of the key must be nearer its nominal frequency than 5% off it, which puts the limit at
// 2.5%, midway between the 1.5% to accept and the 3.5% to reject.
#pragma once

#include <cstddef>
#include <span>

#include "audio/AudioFormat.h"

namespace board::dtmf {

class ToneFrequencyCheck {
 public:
  // Two spandsp blocks: what it has just seen as the key.
  static constexpr std::size_t kWindow_samples = 204;

  static bool onFrequency(char symbol, std::span<const Sample> window);
};

}  // namespace board::dtmf
