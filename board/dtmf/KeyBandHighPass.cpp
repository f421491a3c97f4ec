// SPDX-License-Identifier: BSD-3-Clause
#include "dtmf/KeyBandHighPass.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace board::dtmf {

namespace {

struct Biquad {
  double b0, a1, a2;  // b0 (1 - 2z^-1 + z^-2) / (1 + a1 z^-1 + a2 z^-2)
};

}  // namespace

KeyBandHighPass::KeyBandHighPass() {
  constexpr int kOrder = 2 * static_cast<int>(kSections);
  const double epsilon = std::sqrt(std::pow(10.0, kRipple_db / 10.0) - 1.0);
  const double v0 = std::asinh(1.0 / epsilon) / kOrder;
  // The analogue edge that the bilinear transform maps onto kPassbandEdge_hz.
  const double edge = std::tan(std::numbers::pi * kPassbandEdge_hz / kSampleRate_hz);
  std::array<Biquad, kSections> cascade{};
  for (std::size_t k = 0; k < kSections; ++k) {
    // One of each conjugate pair of the low-pass prototype's poles (edge at 1 rad/s).
    const double theta = std::numbers::pi * static_cast<double>(2 * k + 1) / (2.0 * kOrder);
    const std::complex<double> pole(-std::sinh(v0) * std::sin(theta), std::cosh(v0) * std::cos(theta));
    // s -> edge / s makes the section s^2 / (s^2 + c1 s + c0); s = (1 - z^-1) / (1 + z^-1) then.
    const double c1 = -2.0 * pole.real() * edge / std::norm(pole);
    const double c0 = edge * edge / std::norm(pole);
    const double d0 = 1.0 + c1 + c0;
    cascade[k] = {1.0 / d0, (2.0 * c0 - 2.0) / d0, (1.0 - c1 + c0) / d0};
  }
  // An even order's sections each pass one at the top of the band, where the response should sit
  // at the bottom of its ripple.
  double gain = 1.0 / std::sqrt(1.0 + epsilon * epsilon);
  for (const auto& b : cascade) gain *= b.b0;

  // Partial fractions in w = z^-1: H(w) = direct + sum of r / (1 - p w) over each section's pole
  // p and its conjugate.
  using C = std::complex<double>;
  auto denominator = [](const Biquad& b, C w) { return 1.0 + b.a1 * w + b.a2 * w * w; };
  double residuesAtZero = 0.0;
  for (std::size_t k = 0; k < kSections; ++k) {
    const auto& b = cascade[k];
    const C pole = (-b.a1 + std::sqrt(C(b.a1 * b.a1 - 4.0 * b.a2))) / 2.0;  // a root of z^2 + a1 z + a2
    const C w = 1.0 / pole;
    C residue = gain * std::pow(1.0 - w, 2.0 * kSections) / (1.0 - std::conj(pole) * w);
    for (std::size_t j = 0; j < kSections; ++j)
      if (j != k) residue /= denominator(cascade[j], w);
    const double b0 = 2.0 * residue.real();
    const double b1 = -2.0 * (residue * std::conj(pole)).real();
    resonators_[k] = {static_cast<float>(b0), static_cast<float>(b1), static_cast<float>(b.a1),
                      static_cast<float>(b.a2)};
    residuesAtZero += b0;
  }
  direct_ = static_cast<float>(gain - residuesAtZero);
}

void KeyBandHighPass::reset() {
  for (auto& r : resonators_) r.s1 = r.s2 = 0.0f;
}

void KeyBandHighPass::process(std::span<const Sample> in, std::span<Sample> out) {
  process(in, out, [](Sample, Sample) {});
}

double KeyBandHighPass::gainAt(double frequency_hz) const {
  const auto w = std::polar(1.0, -2.0 * std::numbers::pi * frequency_hz / kSampleRate_hz);
  std::complex<double> h = direct_;
  for (const auto& r : resonators_)
    h += (static_cast<double>(r.b0) + static_cast<double>(r.b1) * w) /
         (1.0 + static_cast<double>(r.a1) * w + static_cast<double>(r.a2) * w * w);
  return std::abs(h);
}

double KeyBandHighPass::leastPassGain() {
  // Asked for on every block that is not quiet: worked out once.
  static const double gain = 1.0 / std::pow(10.0, kRipple_db / 10.0);
  return gain;
}

}  // namespace board::dtmf
