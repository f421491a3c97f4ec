// SPDX-License-Identifier: BSD-3-Clause
#include "dtmf/SpandspDtmf.h"

#include <array>
#include <atomic>
#include <new>
#include <stdexcept>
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

struct GoertzelBank::Filters {
  std::vector<goertzel_descriptor_t> descriptors;
  std::vector<goertzel_state_t> states;
};

namespace {

static_assert(std::is_same_v<decltype(goertzel_state_t::v2), float>, "spandsp's floating-point Goertzel");
constexpr std::size_t kMostFilters = 16;

// spandsp's goertzel_samplex over a block for each state, with the states laid out side by side
// (Lanes of them, the unused ones idle) so that the filters of one sample run in vector
// registers: the same operations in the same order on each filter, so the same energies.
template <std::size_t Lanes>
[[gnu::always_inline]] inline void runFiltersIn(std::span<const Sample> block, std::span<goertzel_state_t> states) {
  std::array<float, Lanes> v2{}, v3{}, fac{};
  const std::size_t count = states.size();
  for (std::size_t i = 0; i < count; ++i) {
    v2[i] = states[i].v2;
    v3[i] = states[i].v3;
    fac[i] = states[i].fac;
  }
  for (const Sample sample : block) {
    const float amp = goertzel_preadjust_amp(sample);
    for (std::size_t i = 0; i < Lanes; ++i) {
      const float v1 = v2[i];
      v2[i] = v3[i];
      v3[i] = fac[i] * v2[i] - v1 + amp;
    }
  }
  for (std::size_t i = 0; i < count; ++i) {
    states[i].v2 = v2[i];
    states[i].v3 = v3[i];
  }
}

void runFiltersPortably(std::span<const Sample> block, std::span<goertzel_state_t> states) {
  if (states.size() <= 4)
    runFiltersIn<4>(block, states);
  else if (states.size() <= 8)
    runFiltersIn<8>(block, states);
  else
    runFiltersIn<kMostFilters>(block, states);
}

#if defined(__x86_64__) && defined(__GNUC__)
// The same loop for AVX2: eight lanes a register where SSE has four. Without FMA enabled nothing
// is contracted, so the energies are the portable loop's, bit for bit. (AVX-512 measured no
// faster for sixteen filters.)
[[gnu::target("avx2")]] void runFiltersAvx2(std::span<const Sample> block, std::span<goertzel_state_t> states) {
  if (states.size() <= 8)
    runFiltersIn<8>(block, states);
  else
    runFiltersIn<kMostFilters>(block, states);
}
#endif

using FilterRun = void (*)(std::span<const Sample>, std::span<goertzel_state_t>);

FilterRun filterRunFor(GoertzelVectors vectors) {
#if defined(__x86_64__) && defined(__GNUC__)
  if (vectors == GoertzelVectors::Widest && __builtin_cpu_supports("avx2")) return runFiltersAvx2;
#endif
  return runFiltersPortably;
}

std::atomic<FilterRun> filterRun{filterRunFor(GoertzelVectors::Widest)};

void runFilters(std::span<const Sample> block, std::span<goertzel_state_t> states) {
  filterRun.load(std::memory_order_relaxed)(block, states);
}

}  // namespace

GoertzelBank::GoertzelBank(std::span<const double> frequencies_hz, std::size_t block_samples)
    : filters_(std::make_unique<Filters>()) {
  if (frequencies_hz.size() > kMostFilters) throw std::invalid_argument("GoertzelBank: too many filters");
  filters_->descriptors.resize(frequencies_hz.size());
  filters_->states.resize(frequencies_hz.size());
  for (std::size_t i = 0; i < frequencies_hz.size(); ++i)
    make_goertzel_descriptor(&filters_->descriptors[i], static_cast<float>(frequencies_hz[i]),
                             static_cast<int>(block_samples));
}

GoertzelBank::~GoertzelBank() = default;

bool GoertzelBank::useVectors(GoertzelVectors vectors) {
  const FilterRun run = filterRunFor(vectors);
  filterRun.store(run, std::memory_order_relaxed);
  return vectors == GoertzelVectors::Portable || run != runFiltersPortably;
}

void GoertzelBank::measure(std::span<const Sample> block, std::span<double> energies) {
  auto& states = filters_->states;
  for (std::size_t i = 0; i < states.size(); ++i) goertzel_init(&states[i], &filters_->descriptors[i]);
  // Sample by sample across all filters, as spandsp's own receiver runs its eight.
  runFilters(block, states);
  for (std::size_t i = 0; i < states.size(); ++i) energies[i] = static_cast<double>(goertzel_result(&states[i]));
}

void GoertzelBank::measure(std::span<const Sample> block, std::span<const std::size_t> which,
                           std::span<double> energies) {
  auto& states = filters_->states;
  for (std::size_t i = 0; i < which.size(); ++i) goertzel_init(&states[i], &filters_->descriptors[which[i]]);
  runFilters(block, std::span(states).first(which.size()));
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
