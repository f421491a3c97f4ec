// SPDX-License-Identifier: BSD-3-Clause
#include "dtmf/KeyBandHighPass.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace board::dtmf {

KeyBandHighPass::KeyBandHighPass() {
  constexpr int kOrder = 2 * static_cast<int>(kSections);
  const double epsilon = std::sqrt(std::pow(10.0, kRipple_db / 10.0) - 1.0);
  const double v0 = std::asinh(1.0 / epsilon) / kOrder;
  // The analogue edge that the bilinear transform maps onto kPassbandEdge_hz.
  const double edge = std::tan(std::numbers::pi * kPassbandEdge_hz / kSampleRate_hz);
  for (std::size_t k = 0; k < kSections; ++k) {
    // One of each conjugate pair of the low-pass prototype's poles (edge at 1 rad/s).
    const double theta = std::numbers::pi * static_cast<double>(2 * k + 1) / (2.0 * kOrder);
    const std::complex<double> pole(-std::sinh(v0) * std::sin(theta), std::cosh(v0) * std::cos(theta));
    // s -> edge / s makes the section s^2 / (s^2 + c1 s + c0); s = (1 - z^-1) / (1 + z^-1) then.
    const double c1 = -2.0 * pole.real() * edge / std::norm(pole);
    const double c0 = edge * edge / std::norm(pole);
    const double d0 = 1.0 + c1 + c0;
    sections_[k] = {static_cast<float>(1.0 / d0), static_cast<float>((2.0 * c0 - 2.0) / d0),
                    static_cast<float>((1.0 - c1 + c0) / d0)};
  }
  // An even order's sections each pass one at the top of the band, where the response should sit
  // at the bottom of its ripple.
  gain_ = static_cast<float>(1.0 / std::sqrt(1.0 + epsilon * epsilon));
}

void KeyBandHighPass::reset() {
  for (auto& section : sections_) section.s1 = section.s2 = 0.0f;
}

void KeyBandHighPass::process(std::span<const Sample> in, std::span<Sample> out) {
  auto sections = sections_;
  for (std::size_t i = 0; i < in.size(); ++i) {
    float x = static_cast<float>(in[i]) * gain_;
    for (auto& s : sections) {
      const float y = s.b0 * x + s.s1;
      s.s1 = -2.0f * s.b0 * x - s.a1 * y + s.s2;
      s.s2 = s.b0 * x - s.a2 * y;
      x = y;
    }
    out[i] = static_cast<Sample>(std::lrint(std::clamp(x, -32768.0f, 32767.0f)));
  }
  sections_ = sections;
}

double KeyBandHighPass::gainAt(double frequency_hz) const {
  const auto z1 = std::polar(1.0, -2.0 * std::numbers::pi * frequency_hz / kSampleRate_hz);
  std::complex<double> h = gain_;
  for (const auto& s : sections_)
    h *= static_cast<double>(s.b0) * (1.0 - 2.0 * z1 + z1 * z1) /
         (1.0 + static_cast<double>(s.a1) * z1 + static_cast<double>(s.a2) * z1 * z1);
  return std::abs(h);
}

}  // namespace board::dtmf

namespace board::dtmf {

double KeyBandHighPass::leastPassGain() { return 1.0 / std::pow(10.0, kRipple_db / 10.0); }

}  // namespace board::dtmf
