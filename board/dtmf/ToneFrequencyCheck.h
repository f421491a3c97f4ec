// SPDX-License-Identifier: BSD-3-Clause
// ITU-T Q.24 frequency tolerance, checked again once a key is confirmed: the receiver's 12.75 ms
// blocks are too short to tell a tone 3.5% off from one on frequency. Each tone's frequency is
// measured from how far its phase turns between two windowed periodograms; it must lie within
// 2.2% of nominal, between the 1.5% to accept and the 3.5% to reject but nearer the first: a
// note with its octave (G#5 and G#6 on a flute, 2.5% and 1.7% from key C) then stays music.
#pragma once

#include <cstddef>
#include <span>

#include "audio/AudioFormat.h"

namespace board::dtmf {

class ToneFrequencyCheck {
 public:
  // Two receiver blocks: what it has just seen as the key.
  static constexpr std::size_t kWindow_samples = 204;

  static bool onFrequency(char symbol, std::span<const Sample> window);
};

}  // namespace board::dtmf
