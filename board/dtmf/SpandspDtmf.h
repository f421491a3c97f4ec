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

// spandsp's Goertzel filters at fixed frequencies, run side by side over a block at a time.
// A sine of peak A on a filter's own frequency gives (N A)^2 / 2 over N samples.
// The vector units the filters run on: the widest the CPU has (AVX2 where there is one, checked
// at run time), or the portable loop every x86-64 runs (SSE2).
enum class GoertzelVectors { Widest, Portable };

class GoertzelBank {
 public:
  // For every bank from now on; the two give the same energies. False when the CPU has nothing
  // wider than the portable loop. For tests and benches that compare them.
  static bool useVectors(GoertzelVectors vectors);

  GoertzelBank(std::span<const double> frequencies_hz, std::size_t block_samples);
  ~GoertzelBank();
  GoertzelBank(const GoertzelBank&) = delete;
  GoertzelBank& operator=(const GoertzelBank&) = delete;

  // One energy per frequency into `energies`, which has room for them all; `block` is
  // block_samples long.
  void measure(std::span<const Sample> block, std::span<double> energies);
  // The same for the filters named in `which` only: energies[i] for filter which[i].
  void measure(std::span<const Sample> block, std::span<const std::size_t> which, std::span<double> energies);

 private:
  struct Filters;
  std::unique_ptr<Filters> filters_;
};

// Hamming-windowed periodogram of samples at one frequency; its phase refers to the window's
// middle. `samples.size()` must be even.
std::complex<double> periodogramAt(std::span<const Sample> samples, double frequency_hz);

}  // namespace board::dtmf
