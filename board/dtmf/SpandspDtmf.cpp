// SPDX-License-Identifier: BSD-3-Clause
#include "dtmf/SpandspDtmf.h"

#include <new>
#include <type_traits>
#include <vector>

#include <spandsp.h>
// spandsp's fast_convert.h may turn these into macros that break <cmath> users.
#undef lrint
#undef lrintf

namespace board::dtmf {

void SpandspDtmfSender::Release::operator()(dtmf_tx_state_s* state) const { dtmf_tx_free(state); }

SpandspDtmfSender::SpandspDtmfSender(const DtmfGeneratorSettings& settings) : state_(dtmf_tx_init(nullptr)) {
  if (!state_) throw std::bad_alloc();
  dtmf_tx_set_level(state_.get(), settings.level_dbm0, settings.twist_db);
  dtmf_tx_set_timing(state_.get(), settings.onTime_ms, settings.offTime_ms);
}

SpandspDtmfSender::~SpandspDtmfSender() = default;

std::size_t SpandspDtmfSender::put(std::string_view keys) {
  if (keys.empty()) return 0;
  // dtmf_tx_put loads all or nothing and tells how many would not fit.
  const int length = static_cast<int>(keys.size());
  const int overflow = dtmf_tx_put(state_.get(), keys.data(), length);
  if (overflow <= 0) return overflow == 0 ? keys.size() : 0;
  const int fitting = length - overflow;
  if (fitting <= 0 || dtmf_tx_put(state_.get(), keys.data(), fitting) != 0) return 0;
  return static_cast<std::size_t>(fitting);
}

std::size_t SpandspDtmfSender::generate(std::span<Sample> out) {
  if (out.empty()) return 0;
  const int written = dtmf_tx(state_.get(), out.data(), static_cast<int>(out.size()));
  return written > 0 ? static_cast<std::size_t>(written) : 0;
}

static_assert(std::is_same_v<decltype(goertzel_state_t::v2), float>, "spandsp's floating-point Goertzel");

float goertzelCoefficient(double frequency_hz, std::size_t block_samples) {
  goertzel_descriptor_t descriptor;
  make_goertzel_descriptor(&descriptor, static_cast<float>(frequency_hz), static_cast<int>(block_samples));
  return descriptor.fac;
}

double goertzelEnergy(float v2, float v3, float coefficient) {
  goertzel_state_t state{};
  state.v2 = v2;
  state.v3 = v3;
  state.fac = coefficient;
  return static_cast<double>(goertzel_result(&state));
}

std::complex<double> periodogramAt(std::span<const Sample> samples, double frequency_hz) {
  const int length = static_cast<int>(samples.size());
  std::vector<complexf_t> coefficients(samples.size() / 2);
  periodogram_generate_coeffs(coefficients.data(), static_cast<float>(frequency_hz), kSampleRate_hz, length);
  std::vector<complexf_t> signal(samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i) signal[i] = {static_cast<float>(samples[i]), 0.0f};
  const complexf_t result = periodogram(coefficients.data(), signal.data(), length);
  return {result.re, result.im};
}

}  // namespace board::dtmf
