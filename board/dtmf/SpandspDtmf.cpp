#include "dtmf/SpandspDtmf.h"

#include <new>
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

struct GoertzelBank::Filters {
  std::vector<goertzel_descriptor_t> descriptors;
  std::vector<goertzel_state_t> states;
};

GoertzelBank::GoertzelBank(std::span<const double> frequencies_hz, std::size_t block_samples)
    : filters_(std::make_unique<Filters>()) {
  filters_->descriptors.resize(frequencies_hz.size());
  filters_->states.resize(frequencies_hz.size());
  for (std::size_t i = 0; i < frequencies_hz.size(); ++i)
    make_goertzel_descriptor(&filters_->descriptors[i], static_cast<float>(frequencies_hz[i]),
                             static_cast<int>(block_samples));
}

GoertzelBank::~GoertzelBank() = default;

void GoertzelBank::measure(std::span<const Sample> block, std::span<double> energies) {
  auto& states = filters_->states;
  for (std::size_t i = 0; i < states.size(); ++i) goertzel_init(&states[i], &filters_->descriptors[i]);
  // Sample by sample across all filters, as spandsp's own receiver runs its eight.
  for (const Sample sample : block) {
    const auto amp = goertzel_preadjust_amp(sample);
    for (auto& state : states) goertzel_samplex(&state, amp);
  }
  for (std::size_t i = 0; i < states.size(); ++i) energies[i] = static_cast<double>(goertzel_result(&states[i]));
}

void GoertzelBank::measure(std::span<const Sample> block, std::span<const std::size_t> which,
                           std::span<double> energies) {
  auto& states = filters_->states;
  for (std::size_t i = 0; i < which.size(); ++i) goertzel_init(&states[i], &filters_->descriptors[which[i]]);
  const auto used = std::span(states).first(which.size());
  for (const Sample sample : block) {
    const auto amp = goertzel_preadjust_amp(sample);
    for (auto& state : used) goertzel_samplex(&state, amp);
  }
  for (std::size_t i = 0; i < which.size(); ++i) energies[i] = static_cast<double>(goertzel_result(&states[i]));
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
