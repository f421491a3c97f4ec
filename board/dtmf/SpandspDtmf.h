// SPDX-License-Identifier: BSD-3-Clause
// Adapters over spandsp: its DTMF sender (ITU-T Q.23 tones), and the Goertzel filters and
// windowed periodograms the receiver measures with. spandsp itself is seen only by
// SpandspDtmf.cpp, so its macros stay out of the rest of the board.
#pragma once

#include <complex>
#include <cstddef>
#include <memory>
#include <span>
#include <string_view>

#include "audio/AudioFormat.h"
#include "dtmf/DtmfGeneratorSettings.h"

struct dtmf_tx_state_s;

namespace board::dtmf {

class SpandspDtmfSender {
 public:
  explicit SpandspDtmfSender(const DtmfGeneratorSettings& settings);
  ~SpandspDtmfSender();
  SpandspDtmfSender(const SpandspDtmfSender&) = delete;
  SpandspDtmfSender& operator=(const SpandspDtmfSender&) = delete;

  // Takes as many leading keys as spandsp's queue has room for; returns how many.
  std::size_t put(std::string_view keys);
  // Writes tone and pause samples; returns fewer than out.size() once nothing is left.
  std::size_t generate(std::span<Sample> out);

 private:
  struct Release {
    void operator()(dtmf_tx_state_s* state) const;
  };
  std::unique_ptr<dtmf_tx_state_s, Release> state_;
};

// spandsp's Goertzel filter as its float build runs it: the coefficient its descriptor holds for
// a frequency and block length, and the energy its result gives from a filter's last two states
// (v2, v3 in goertzel_state_t). The update between them, one sample at a time, is KeyBandFront's.
float goertzelCoefficient(double frequency_hz, std::size_t block_samples);
double goertzelEnergy(float v2, float v3, float coefficient);

// Hamming-windowed periodogram of samples at one frequency; its phase refers to the window's
// middle. `samples.size()` must be even.
std::complex<double> periodogramAt(std::span<const Sample> samples, double frequency_hz);

}  // namespace board::dtmf
