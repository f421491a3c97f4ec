// SPDX-License-Identifier: BSD-3-Clause
#include "dtmf/KeyBandLanes.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "dtmf/SpandspDtmf.h"

namespace board::dtmf {
namespace {

using Float4 = float __attribute__((vector_size(16)));
using Float8 = float __attribute__((vector_size(32)));
using Float16 = float __attribute__((vector_size(64)));
using Int4 = std::int32_t __attribute__((vector_size(16)));
using Int8 = std::int32_t __attribute__((vector_size(32)));
using Int16 = std::int32_t __attribute__((vector_size(64)));

constexpr std::size_t kMostSamples = KeyBandLanes::kMostSamples;

using Blocks = std::span<const KeyBandLanes::Block>;

}  // namespace

// The lanes past the last block run on silence.
template <class Vector, class IntVector>
[[gnu::always_inline]] inline void KeyBandLanes::runPass(Blocks blocks, Pass& pass) {
  constexpr std::size_t kWidth = sizeof(Vector) / sizeof(float);
  constexpr std::size_t kSections = KeyBandHighPass::kSections;
  constexpr std::size_t kFilters = KeyBandLanes::kMostFilters;
  const std::size_t samples = blocks.front().out.size();
  if (samples > kMostSamples) throw std::invalid_argument("KeyBandLanes: block too long");

  // Sample-major, a port a lane.
  static_assert(kWidth <= kMostLanes);
  alignas(64) std::array<std::array<float, kWidth>, kMostSamples> in;
  pass.samples = samples;
  // Idle lanes on silence, not on whatever the stack held (a denormal would slow every lane).
  if (blocks.size() < kWidth)
    for (std::size_t i = 0; i < samples; ++i) std::fill(in[i].begin() + blocks.size(), in[i].end(), 0.0f);
  for (std::size_t lane = 0; lane < blocks.size(); ++lane) {
    const auto& block = blocks[lane];
    for (std::size_t i = 0; i < block.head.size(); ++i) in[i][lane] = static_cast<float>(block.head[i]);
    for (std::size_t i = 0; i < block.tail.size(); ++i)
      in[block.head.size() + i][lane] = static_cast<float>(block.tail[i]);
  }

  const KeyBandFront& model = *blocks.front().front;
  const KeyBandHighPass& modelPass = model.highPass_;
  Vector b0[kSections], b1[kSections], a1[kSections], minusA2[kSections], s1[kSections], s2[kSections];
  for (std::size_t k = 0; k < kSections; ++k) {
    b0[k] = Vector{} + modelPass.resonators_[k].b0;
    b1[k] = Vector{} + modelPass.resonators_[k].b1;
    a1[k] = Vector{} + modelPass.resonators_[k].a1;
    minusA2[k] = Vector{} + -modelPass.resonators_[k].a2;
    s1[k] = Vector{};
    s2[k] = Vector{};
    for (std::size_t lane = 0; lane < blocks.size(); ++lane) {
      s1[k][lane] = blocks[lane].front->highPass_.resonators_[k].s1;
      s2[k][lane] = blocks[lane].front->highPass_.resonators_[k].s2;
    }
  }
  const Vector direct = Vector{} + modelPass.direct_;
  Vector coefficient[kFilters], v2[kFilters], v3[kFilters];
  for (std::size_t f = 0; f < kFilters; ++f) {
    coefficient[f] = Vector{} + (f < model.lanes_.count ? model.lanes_.coefficient[f] : 0.0f);
    v2[f] = Vector{};
    v3[f] = Vector{};
  }
  const Vector lowest = Vector{} + -32768.0f;
  const Vector highest = Vector{} + 32767.0f;
  const IntVector signBit = IntVector{} + static_cast<std::int32_t>(0x80000000u);
  IntVector half;
  const float halfFloat = 0.5f;
  std::int32_t halfBits;
  std::memcpy(&halfBits, &halfFloat, sizeof halfBits);
  half = IntVector{} + halfBits;

  IntVector squaresHigh{}, squaresLow{};
  for (std::size_t i = 0; i < samples; ++i) {
    Vector x;
    std::memcpy(&x, in[i].data(), sizeof x);
    // KeyBandHighPass::process, its resonators one after the other rather than side by side.
    Vector v[kSections];
#pragma GCC unroll 4
    for (std::size_t k = 0; k < kSections; ++k) {
      v[k] = b0[k] * x + s1[k];
      s1[k] = b1[k] * x - a1[k] * v[k] + s2[k];
      s2[k] = minusA2[k] * v[k];
    }
    Vector y = direct * x + v[0] + v[1] + v[2];
    static_assert(kSections == 3);
    y = y < lowest ? lowest : y;
    y = highest < y ? highest : y;
    // copysign(0.5f, y), then the truncating conversion.
    IntVector bits;
    std::memcpy(&bits, &y, sizeof bits);
    const IntVector halfBitsSigned = (bits & signBit) | half;
    Vector signedHalf;
    std::memcpy(&signedHalf, &halfBitsSigned, sizeof signedHalf);
    const IntVector filtered = __builtin_convertvector(y + signedHalf, IntVector);
    std::memcpy(pass.filtered[i].data(), &filtered, sizeof filtered);
    // A square fits 31 bits and a block's sum 38: summed in two parts that each fit 32.
    const IntVector square = filtered * filtered;
    squaresHigh += square >> 8;
    squaresLow += square & 255;
    // goertzel_samplex on every filter, as KeyBandFront runs it.
    const Vector amp = __builtin_convertvector(filtered, Vector);
#pragma GCC unroll 8
    for (std::size_t f = 0; f < kFilters; ++f) {
      const Vector v1 = v2[f];
      v2[f] = v3[f];
      v3[f] = coefficient[f] * v2[f] - v1 + amp;
    }
  }

  // spandsp's goertzel_result, in the order its build runs it: a zero pushed through, then
  // 2 ((v3^2 + v2^2) - (fac v2) v3). Its tests (KeyBandLanesTest) hold it to the library's.
  Vector energy[kFilters];
#pragma GCC unroll 8
  for (std::size_t f = 0; f < kFilters; ++f) {
    const Vector facV2 = coefficient[f] * v3[f];
    const Vector v3Pushed = facV2 - v2[f];
    const Vector halved = v3Pushed * v3Pushed + v3[f] * v3[f] - facV2 * v3Pushed;
    energy[f] = halved + halved;
  }
  for (std::size_t lane = 0; lane < blocks.size(); ++lane) {
    for (std::size_t f = 0; f < kFilters; ++f) pass.filterEnergy[lane][f] = energy[f][lane];
    KeyBandFront& front = *blocks[lane].front;
    for (std::size_t k = 0; k < kSections; ++k) {
      front.highPass_.resonators_[k].s1 = s1[k][lane];
      front.highPass_.resonators_[k].s2 = s2[k][lane];
    }
    for (std::size_t f = 0; f < front.lanes_.count; ++f) {
      front.lanes_.v2[f] = v2[f][lane];
      front.lanes_.v3[f] = v3[f][lane];
    }
    pass.energy[lane] = (std::int64_t{squaresHigh[lane]} << 8) + squaresLow[lane];
  }
}

void KeyBandLanes::Pass::copyOut(std::size_t lane, std::span<Sample> out) const {
  for (std::size_t i = 0; i < samples; ++i) out[i] = static_cast<Sample>(filtered[i][lane]);
}

// A pass over the first width blocks.
template <class Vector, class IntVector>
[[gnu::always_inline]] inline void runAll(Blocks blocks, KeyBandLanes::Pass& pass) {
  constexpr std::size_t kWidth = sizeof(Vector) / sizeof(float);
  KeyBandLanes::runPass<Vector, IntVector>(blocks.first(std::min(kWidth, blocks.size())), pass);
}

using ProbeBlocks = std::span<const KeyBandLanes::ProbeBlock>;
using Energies = std::span<std::array<double, 4>>;

template <class Vector>
[[gnu::always_inline]] inline void KeyBandLanes::runProbePass(ProbeBlocks blocks, Energies energies) {
  constexpr std::size_t kWidth = sizeof(Vector) / sizeof(float);
  constexpr std::size_t kProbes = 4;
  const std::size_t samples = blocks.front().samples.size();
  if (samples > kMostSamples) throw std::invalid_argument("KeyBandLanes: block too long");
  alignas(64) std::array<std::array<float, kWidth>, kMostSamples> in;
  if (blocks.size() < kWidth)
    for (std::size_t i = 0; i < samples; ++i) std::fill(in[i].begin() + blocks.size(), in[i].end(), 0.0f);
  Vector coefficient[kProbes], v2[kProbes], v3[kProbes];
  for (std::size_t j = 0; j < kProbes; ++j) {
    coefficient[j] = Vector{};
    v2[j] = Vector{};
    v3[j] = Vector{};
  }
  for (std::size_t lane = 0; lane < blocks.size(); ++lane) {
    for (std::size_t i = 0; i < samples; ++i) in[i][lane] = static_cast<float>(blocks[lane].samples[i]);
    for (std::size_t j = 0; j < kProbes; ++j) coefficient[j][lane] = blocks[lane].coefficients[j];
  }
  for (std::size_t i = 0; i < samples; ++i) {
    Vector amp;
    std::memcpy(&amp, in[i].data(), sizeof amp);
#pragma GCC unroll 4
    for (std::size_t j = 0; j < kProbes; ++j) {
      const Vector v1 = v2[j];
      v2[j] = v3[j];
      v3[j] = coefficient[j] * v2[j] - v1 + amp;
    }
  }
  for (std::size_t lane = 0; lane < blocks.size(); ++lane)
    for (std::size_t j = 0; j < kProbes; ++j)
      energies[lane][j] = goertzelEnergy(v2[j][lane], v3[j][lane], coefficient[j][lane]);
}

template <class Vector>
[[gnu::always_inline]] inline void runProbesOn(ProbeBlocks blocks, Energies energies) {
  constexpr std::size_t kWidth = sizeof(Vector) / sizeof(float);
  for (std::size_t first = 0; first < blocks.size(); first += kWidth) {
    const std::size_t count = std::min(kWidth, blocks.size() - first);
    KeyBandLanes::runProbePass<Vector>(blocks.subspan(first, count), energies.subspan(first, count));
  }
}

namespace {

void runPortably(Blocks blocks, KeyBandLanes::Pass& pass) { runAll<Float4, Int4>(blocks, pass); }
void probePortably(ProbeBlocks blocks, Energies energies) { runProbesOn<Float4>(blocks, energies); }

#if defined(__x86_64__) && defined(__GNUC__)
[[gnu::target("avx2")]] void runAvx2(Blocks blocks, KeyBandLanes::Pass& pass) { runAll<Float8, Int8>(blocks, pass); }
[[gnu::target("avx512f")]] void runAvx512(Blocks blocks, KeyBandLanes::Pass& pass) {
  runAll<Float16, Int16>(blocks, pass);
}
[[gnu::target("avx2")]] void probeAvx2(ProbeBlocks blocks, Energies energies) { runProbesOn<Float8>(blocks, energies); }
[[gnu::target("avx512f")]] void probeAvx512(ProbeBlocks blocks, Energies energies) {
  runProbesOn<Float16>(blocks, energies);
}
#endif

struct LaneRun {
  void (*run)(Blocks, KeyBandLanes::Pass&);
  void (*probe)(ProbeBlocks, Energies);
  std::size_t width;
};

LaneRun laneRun() {
#if defined(__x86_64__) && defined(__GNUC__)
  const FrontVectors vectors = KeyBandFront::vectorsInUse();
  if (vectors == FrontVectors::Widest && __builtin_cpu_supports("avx512f")) return {runAvx512, probeAvx512, 16};
  if (vectors != FrontVectors::Portable && __builtin_cpu_supports("avx2")) return {runAvx2, probeAvx2, 8};
#endif
  return {runPortably, probePortably, 4};
}

}  // namespace

void KeyBandLanes::runOnce(std::span<const Block> blocks, Pass& pass) {
  if (blocks.empty()) return;
  if (blocks.front().front->lanes_.count > kMostFilters) throw std::invalid_argument("KeyBandLanes: too many filters");
  laneRun().run(blocks, pass);
}

void KeyBandLanes::run(std::span<const Block> blocks) {
  thread_local Pass pass;
  const std::size_t lanes = width();
  for (std::size_t first = 0; first < blocks.size(); first += lanes) {
    const auto some = blocks.subspan(first, std::min(lanes, blocks.size() - first));
    runOnce(some, pass);
    for (std::size_t lane = 0; lane < some.size(); ++lane) pass.copyOut(lane, some[lane].out);
  }
}

void KeyBandLanes::runProbes(std::span<const ProbeBlock> blocks, std::span<std::array<double, 4>> energies) {
  if (!blocks.empty()) laneRun().probe(blocks, energies);
}

std::size_t KeyBandLanes::width() { return laneRun().width; }

}  // namespace board::dtmf
