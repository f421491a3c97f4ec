// SPDX-License-Identifier: BSD-3-Clause
// Decides, block by block, which key tone the line carries: spandsp's DTMF receiver with its
// block length, its tests and its confirmation rule, on spandsp's Goertzel filters, but with
// each tone's power also looked for 1.5% either side of nominal. spandsp's own dtmf_rx looks
// only on nominal and wants the pair to hold 82% of a block's energy there, which a key with
// both tones 1.5% off (a generator whose clock runs 1.5% fast or slow) misses on the 1633 Hz
// column, though ITU-T Q.24 asks that it be accepted. The blocks are heard after a high-pass
// below the low group (KeyBandHighPass), and the pair is weighed against what is left plus what
// the high-pass took beyond the line's steady hum and tones (SteadyLowBand), so that a key is
// taken over hum or a dial tone as loud as its own tones while speech is not.
// Called from one thread at a time (the port's media thread).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "audio/AudioFormat.h"
#include "dtmf/DtmfDetectorSettings.h"
#include "dtmf/KeyBandFront.h"
#include "dtmf/SteadyLowBand.h"

namespace board::dtmf {

// A confirmed change of the received key tone.
struct ToneChange {
  char symbol;            // the key now sounding, or '\0' when the tone stopped
  std::int64_t atSample;  // samples fed since the last reset when it was confirmed
  // A key: both its tones within the frequency tolerance over the two blocks that confirmed it.
  bool onFrequency = false;
};

class DtmfBlockReceiver {
 public:
  // 12.75 ms: short enough to catch a 40 ms tone in two whole blocks, long enough to tell the
  // tones of one group apart.
  static constexpr std::size_t kBlock_samples = 102;

  explicit DtmfBlockReceiver(const DtmfDetectorSettings& settings);

  // Changes are confirmed at block ends, whatever the slicing of the samples.
  void process(std::span<const Sample> samples, std::vector<ToneChange>& changes);
  void reset();
  std::int64_t samplesFed() const { return samplesFed_; }

 private:
  // Whether a block whose sum of squares is at most `energy` surely holds no key.
  bool isQuiet(double energy) const;
  // The block the filters were fed; `total`: its sum of squares after the high-pass; `rise`: what
  // the high-pass took out of it beyond the line's steady hum and tones.
  char keyOfBlock(double total, double rise);
  // Closes the block being filled; `raw`: its sum of squares before the high-pass.
  void endBlock(double raw, double filtered, std::vector<ToneChange>& changes);
  void confirm(char hit, std::vector<ToneChange>& changes);
  // The block before the one just judged, then that one.
  std::array<Sample, 2 * kBlock_samples> lastTwoBlocks() const;

  double threshold_;
  double normalTwist_;
  double reverseTwist_;
  // The high-pass, and the filters on nominal and then on the probes, fed as the block fills.
  KeyBandFront front_;
  SteadyLowBand lowBand_;
  std::size_t filling_ = 0;
  std::size_t filled_ = 0;
  // Of the samples filled so far, as they came and after the high-pass.
  std::int64_t blockEnergy_ = 0;
  std::int64_t filteredEnergy_ = 0;
  std::int64_t samplesFed_ = 0;
  char lastHit_ = '\0';
  char inKey_ = '\0';
  // The block being filled and the one before it, taking turns, after the high-pass; no copy per
  // block. Last, so that what every frame touches besides them shares a cache line or two.
  std::array<std::array<Sample, kBlock_samples>, 2> blocks_{};
};

}  // namespace board::dtmf
