// SPDX-License-Identifier: BSD-3-Clause
// The key detector's front end: a high-pass just below the low group (697 Hz), so that mains hum
// and its harmonics, and the call-progress tones under 500 Hz (425 Hz in Brazil and Europe,
// 350 + 440 Hz in North America, ITU-T E.180), take no share of the energy the key tones are
// weighed against. Chebyshev type I (0.1 dB ripple), made by the bilinear transform with the
// edge prewarped; its gain never exceeds one, so a block quiet before the filter is quiet after,
// and never falls below the ripple's in the key band, so what the filter took out of a block is
// known to a few percent.
// Called from one thread at a time (the port's media thread).
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <span>

#include "audio/AudioFormat.h"

namespace board::dtmf {

class KeyBandHighPass {
 public:
  // Sixth order: 29 dB down at 440 Hz and 31 dB at 425 Hz, while every key tone within 1.5% of
  // nominal keeps all but the ripple.
  static constexpr std::size_t kSections = 3;
  static constexpr double kPassbandEdge_hz = 660.0;
  static constexpr double kRipple_db = 0.1;

  KeyBandHighPass();

  // `out` as long as `in`; the two may be the same samples.
  void process(std::span<const Sample> in, std::span<Sample> out);
  // The same, handing `each` every sample in and what the filter made of it as it goes: work per
  // sample that then runs in the shadow of the filter's recursion, on units it leaves idle.
  template <class EachSample>
  [[gnu::always_inline]] inline void process(std::span<const Sample> in, std::span<Sample> out, EachSample&& each);
  void reset();
  // The filter's gain at a frequency, 0 to 1.
  double gainAt(double frequency_hz) const;
  // The least power gain in the pass band.
  static double leastPassGain();

 private:
  // The filter as a sum of a direct path and second-order resonators (partial fractions of the
  // Chebyshev cascade): the resonators' recursions do not wait on one another, so a sample costs
  // one recursion's latency rather than three in a row.
  struct Resonator {
    // (b0 + b1 z^-1) / (1 + a1 z^-1 + a2 z^-2), transposed direct form II.
    float b0 = 0, b1 = 0, a1 = 0, a2 = 0;
    float s1 = 0, s2 = 0;
  };
  std::array<Resonator, kSections> resonators_{};
  float direct_ = 0;
  // Runs many ports' high-passes side by side, a port a lane, with the same operations.
  friend class KeyBandLanes;
};

template <class EachSample>
inline void KeyBandHighPass::process(std::span<const Sample> in, std::span<Sample> out, EachSample&& each) {
  // The resonators side by side in one register, the last lane idle, so that no shuffle sits on
  // their recursions; held in locals, so that they run in registers.
  using Lanes = float __attribute__((vector_size(16)));
  static_assert(kSections < 4);
  Lanes b0{}, b1{}, a1{}, minusA2{}, s1{}, s2{};
  for (std::size_t k = 0; k < kSections; ++k) {
    b0[k] = resonators_[k].b0;
    b1[k] = resonators_[k].b1;
    a1[k] = resonators_[k].a1;
    minusA2[k] = -resonators_[k].a2;
    s1[k] = resonators_[k].s1;
    s2[k] = resonators_[k].s2;
  }
  const float direct = direct_;
  for (std::size_t i = 0; i < in.size(); ++i) {
    const Sample sample = in[i];
    const float x = static_cast<float>(sample);
    const Lanes v = b0 * x + s1;
    s1 = b1 * x - a1 * v + s2;
    s2 = minusA2 * v;
    // Summed in the resonators' order, as they were when they ran one after the other.
    float y = direct * x + v[0] + v[1] + v[2];
    static_assert(kSections == 3);
    // Rounded half away from zero by a truncating conversion: std::lrint is a call into libm.
    y = std::min(std::max(y, -32768.0f), 32767.0f);
    const auto filtered = static_cast<Sample>(y + std::copysign(0.5f, y));
    out[i] = filtered;
    each(sample, filtered);
  }
  for (std::size_t k = 0; k < kSections; ++k) {
    resonators_[k].s1 = s1[k];
    resonators_[k].s2 = s2[k];
  }
}

}  // namespace board::dtmf
