// SPDX-License-Identifier: BSD-3-Clause
// Many ports' key-band front ends run side by side, a port to each vector lane: one port's
// high-pass waits on its own recursion for most of each sample, while sixteen ports' recursions
// fill the vector units. Each lane does exactly what KeyBandFront::process does for its port, the
// same float operations in the same order, so every port's samples and energies stay bit for bit
// what they are when it runs alone.
// Called from one thread at a time (the ports' media thread).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "audio/AudioFormat.h"
#include "dtmf/KeyBandFront.h"

namespace board::dtmf {

class KeyBandLanes {
 public:
  // The filters a lane runs: fronts made with more are not taken.
  static constexpr std::size_t kMostFilters = 8;

  // One port's whole block, its filters just started: its samples as they came, in two pieces
  // (`head` may be `out`'s own first samples), and where they go after the high-pass.
  struct Block {
    KeyBandFront* front;
    std::span<const Sample> head;
    std::span<const Sample> tail;
    std::span<Sample> out;
  };

  // As front->process(head, ...) then front->process(tail, ...) on each block; every front made
  // with the same frequencies and block length, and no front twice.
  static void run(std::span<const Block> blocks);

  static constexpr std::size_t kMostLanes = 16;
  static constexpr std::size_t kMostSamples = 128;
  // What one pass leaves: each lane's samples after the high-pass, a sample to a row, and their
  // sum of squares; most blocks are judged on their filters alone and never need them in place.
  struct Pass {
    // As the loop made them, not narrowed: a shuffle every sample, where few blocks are read.
    alignas(64) std::array<std::array<std::int32_t, kMostLanes>, kMostSamples> filtered;
    std::array<std::int64_t, kMostLanes> energy;
    // Each lane's filters' energies, as KeyBandFront::energy gives them.
    std::array<std::array<float, kMostFilters>, kMostLanes> filterEnergy;
    std::size_t samples = 0;
    void copyOut(std::size_t lane, std::span<Sample> out) const;
  };
  // run() on at most width() blocks, their samples left in `pass` rather than in their `out`.
  static void runOnce(std::span<const Block> blocks, Pass& pass);

  // A filtered block and the coefficients (goertzelCoefficient) of four filters of its own.
  struct ProbeBlock {
    std::span<const Sample> samples;
    std::array<float, 4> coefficients;
  };
  // Each block's four energies, as spandsp's goertzel_samplex and goertzel_result give them;
  // the blocks all as long.
  static void runProbes(std::span<const ProbeBlock> blocks, std::span<std::array<double, 4>> energies);
  // Lanes in one pass on the vector unit in use.
  static std::size_t width();

 private:
  // One pass over as many blocks as the vector has lanes, at most.
  template <class Vector, class IntVector>
  static void runPass(std::span<const Block> blocks, Pass& pass);
  template <class Vector, class IntVector>
  friend void runAll(std::span<const Block> blocks, Pass& pass);
  template <class Vector>
  static void runProbePass(std::span<const ProbeBlock> blocks, std::span<std::array<double, 4>> energies);
  template <class Vector>
  friend void runProbesOn(std::span<const ProbeBlock> blocks, std::span<std::array<double, 4>> energies);
};

}  // namespace board::dtmf
