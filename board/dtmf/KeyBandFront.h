// SPDX-License-Identifier: BSD-3-Clause
// The receiver's per-sample work in one pass: each sample through the key-band high-pass, and
// spandsp's Goertzel filters fed with what the high-pass gives, all of them side by side. The
// high-pass's recursion waits on itself for most of each sample and leaves the vector units idle;
// the filters, run in the same loop, fill them, where in a loop of their own over the block they
// would cost as much again. The same float operations in the same order as spandsp's
// goertzel_samplex on each filter, so the same energies, bit for bit, on every vector unit.
// Called from one thread at a time (the port's media thread).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "audio/AudioFormat.h"
#include "dtmf/KeyBandHighPass.h"

namespace board::dtmf {

// The vector units the loop runs on: the widest the CPU has (AVX-512 or AVX2, checked at run
// time), AVX2 even where AVX-512 is there (so that its build is tested there too), or the
// portable build every x86-64 runs (SSE2).
enum class FrontVectors { Widest, Avx2, Portable };

class KeyBandFront {
 public:
  // The receiver's eight and room for as many again; each port holds the state of this many.
  static constexpr std::size_t kMostFilters = 16;

  // For every front from now on; all give the same samples and energies. False when the CPU has
  // not the units asked for. For tests and benches that compare them.
  static bool useVectors(FrontVectors vectors);
  // As last asked for.
  static FrontVectors vectorsInUse();

  // A filter per frequency, each over blocks of `block_samples`.
  KeyBandFront(std::span<const double> frequencies_hz, std::size_t block_samples);

  // `in` through the high-pass into `out` (as long; they may be the same samples), each filtered
  // sample fed to every filter; returns the sum of squares of `out`.
  std::int64_t process(std::span<const Sample> in, std::span<Sample> out);
  // A filter's energy over the samples fed since the filters last started; a sine of peak A on
  // its own frequency gives (N A)^2 / 2 over N samples.
  double energy(std::size_t filter) const;
  // The next sample fed begins a block.
  void startFilters();
  // The high-pass at rest, as after a stretch of silence.
  void restHighPass() { highPass_.reset(); }

  // The filters' running state, laid out as the vector loop takes it; the lanes past the last
  // filter run idle.
  struct Lanes {
    alignas(64) std::array<float, kMostFilters> v2{};
    alignas(64) std::array<float, kMostFilters> v3{};
    alignas(64) std::array<float, kMostFilters> coefficient{};
    std::size_t count = 0;
  };

 private:
  KeyBandHighPass highPass_;
  Lanes lanes_;
  friend class KeyBandLanes;
};

}  // namespace board::dtmf
