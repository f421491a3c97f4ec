// SPDX-License-Identifier: BSD-3-Clause
#include "dtmf/KeyBandFront.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "dtmf/SpandspDtmf.h"

namespace board::dtmf {
namespace {

using Lanes = KeyBandFront::Lanes;

// Lanes of floats in one register of each unit; the compiler splits a wider type into as many
// narrower registers as the unit has, with the same operation on each lane.
using Float4 = float __attribute__((vector_size(16)));
using Float8 = float __attribute__((vector_size(32)));
using Float16 = float __attribute__((vector_size(64)));

[[gnu::always_inline]] inline std::int64_t sumOfSquares(std::span<const Sample> samples) {
  std::int64_t sum = 0;
  for (const Sample s : samples) sum += std::int32_t{s} * s;
  return sum;
}

// The filters in `Registers` vectors, held in registers for the length of the call.
template <class Vector, std::size_t Registers>
[[gnu::always_inline]] inline std::int64_t runIn(KeyBandHighPass& highPass, Lanes& lanes, std::span<const Sample> in,
                                                 std::span<Sample> out) {
  constexpr std::size_t kWidth = sizeof(Vector) / sizeof(float);
  static_assert(Registers * kWidth <= KeyBandFront::kMostFilters);
  std::array<Vector, Registers> v2{}, v3{}, coefficient{};
  for (std::size_t r = 0; r < Registers; ++r) {
    std::memcpy(&v2[r], &lanes.v2[r * kWidth], sizeof(Vector));
    std::memcpy(&v3[r], &lanes.v3[r * kWidth], sizeof(Vector));
    std::memcpy(&coefficient[r], &lanes.coefficient[r * kWidth], sizeof(Vector));
  }
  highPass.process(in, out, [&](Sample, Sample filtered) {
    // spandsp's goertzel_samplex on every lane, with goertzel_preadjust_amp's float conversion.
    const Vector amp = Vector{} + static_cast<float>(filtered);
    for (std::size_t r = 0; r < Registers; ++r) {
      const Vector v1 = v2[r];
      v2[r] = v3[r];
      v3[r] = coefficient[r] * v2[r] - v1 + amp;
    }
  });
  for (std::size_t r = 0; r < Registers; ++r) {
    std::memcpy(&lanes.v2[r * kWidth], &v2[r], sizeof(Vector));
    std::memcpy(&lanes.v3[r * kWidth], &v3[r], sizeof(Vector));
  }
  // Apart, where it runs 16 or 32 samples an instruction rather than one.
  return sumOfSquares(out);
}

// As few registers as hold the filters.
template <class Vector, std::size_t... Counts>
[[gnu::always_inline]] inline std::int64_t runRounded(std::index_sequence<Counts...>, KeyBandHighPass& highPass,
                                                      Lanes& lanes, std::span<const Sample> in, std::span<Sample> out) {
  constexpr std::size_t kWidth = sizeof(Vector) / sizeof(float);
  const std::size_t registers = std::max<std::size_t>(1, (lanes.count + kWidth - 1) / kWidth);
  std::int64_t filtered = 0;
  (void)((registers == Counts + 1 ? (filtered = runIn<Vector, Counts + 1>(highPass, lanes, in, out), true) : false) ||
         ...);
  return filtered;
}

template <class Vector>
[[gnu::always_inline]] inline std::int64_t runRounded(KeyBandHighPass& highPass, Lanes& lanes,
                                                      std::span<const Sample> in, std::span<Sample> out) {
  constexpr std::size_t kWidth = sizeof(Vector) / sizeof(float);
  return runRounded<Vector>(std::make_index_sequence<KeyBandFront::kMostFilters / kWidth>{}, highPass, lanes, in, out);
}

using FrontRun = std::int64_t (*)(KeyBandHighPass&, Lanes&, std::span<const Sample>, std::span<Sample>);

// Nothing here enables FMA, and the library is built without contraction, so every build rounds
// as spandsp does.
std::int64_t runPortably(KeyBandHighPass& highPass, Lanes& lanes, std::span<const Sample> in, std::span<Sample> out) {
  return runRounded<Float4>(highPass, lanes, in, out);
}

#if defined(__x86_64__) && defined(__GNUC__)
[[gnu::target("avx2")]] std::int64_t runAvx2(KeyBandHighPass& highPass, Lanes& lanes, std::span<const Sample> in,
                                             std::span<Sample> out) {
  return runRounded<Float8>(highPass, lanes, in, out);
}

[[gnu::target("avx512f")]] std::int64_t runAvx512(KeyBandHighPass& highPass, Lanes& lanes, std::span<const Sample> in,
                                                  std::span<Sample> out) {
  return runRounded<Float16>(highPass, lanes, in, out);
}
#endif

FrontRun frontRunFor(FrontVectors vectors) {
#if defined(__x86_64__) && defined(__GNUC__)
  if (vectors == FrontVectors::Widest && __builtin_cpu_supports("avx512f")) return runAvx512;
  if (vectors != FrontVectors::Portable && __builtin_cpu_supports("avx2")) return runAvx2;
#endif
  return runPortably;
}

std::atomic<FrontRun> frontRun{frontRunFor(FrontVectors::Widest)};
std::atomic<FrontVectors> vectorsAskedFor{FrontVectors::Widest};

}  // namespace

bool KeyBandFront::useVectors(FrontVectors vectors) {
  const FrontRun run = frontRunFor(vectors);
  frontRun.store(run, std::memory_order_relaxed);
  vectorsAskedFor.store(vectors, std::memory_order_relaxed);
  return vectors == FrontVectors::Portable || run != runPortably;
}

FrontVectors KeyBandFront::vectorsInUse() { return vectorsAskedFor.load(std::memory_order_relaxed); }

KeyBandFront::KeyBandFront(std::span<const double> frequencies_hz, std::size_t block_samples) {
  if (frequencies_hz.size() > kMostFilters) throw std::invalid_argument("KeyBandFront: too many filters");
  lanes_.count = frequencies_hz.size();
  for (std::size_t i = 0; i < lanes_.count; ++i)
    lanes_.coefficient[i] = goertzelCoefficient(frequencies_hz[i], block_samples);
}

std::int64_t KeyBandFront::process(std::span<const Sample> in, std::span<Sample> out) {
  return frontRun.load(std::memory_order_relaxed)(highPass_, lanes_, in, out);
}

double KeyBandFront::energy(std::size_t filter) const {
  return goertzelEnergy(lanes_.v2[filter], lanes_.v3[filter], lanes_.coefficient[filter]);
}

void KeyBandFront::startFilters() {
  // As far as the widest register the loop reads them in: the lanes past it are never read.
  constexpr std::size_t kWidest = 16;
  const std::size_t read =
      std::min(kMostFilters, (std::max<std::size_t>(lanes_.count, 1) + kWidest - 1) / kWidest * kWidest);
  std::fill_n(lanes_.v2.begin(), read, 0.0f);
  std::fill_n(lanes_.v3.begin(), read, 0.0f);
}

}  // namespace board::dtmf
