// SPDX-License-Identifier: BSD-3-Clause
// The one audio format inside the board: 8 kHz, 16-bit linear, mono, in 20 ms frames,
// as on a narrow-band telephone line (ITU-T G.711 rate).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace board {

inline constexpr int kSampleRate_hz = 8000;
inline constexpr int kFrame_ms = 20;
inline constexpr int kFrame_samples = kSampleRate_hz * kFrame_ms / 1000;

using Sample = std::int16_t;
using Pcm = std::vector<Sample>;
using PcmPtr = std::shared_ptr<const Pcm>;

constexpr std::size_t samplesForMs(int ms) { return static_cast<std::size_t>(ms) * kSampleRate_hz / 1000; }

}  // namespace board
