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
#include "dtmf/KeyBandLanes.h"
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

  // The most receivers processTogether() takes.
  static constexpr std::size_t kMostTogether = 64;
  // process() on each receiver's samples, the front ends of their blocks run side by side
  // (KeyBandLanes): the same changes, at the same samples. No receiver twice.
  static void processTogether(std::span<DtmfBlockReceiver* const> receivers,
                              std::span<const std::span<const Sample>> samples,
                              std::span<std::vector<ToneChange>* const> changes);

 private:
  // process() in steps: hear(), then, while advance() finds a block for the front end, the front
  // run on awaitingBlock() and endAwaitingBlock(). The samples heard stay in place until
  // advance() returns false.
  void hear(std::span<const Sample> samples) { unheard_ = samples; }
  // Takes the samples heard up to the end of the next block that is not quiet; quiet blocks are
  // ended on the way, and the samples of a block left open are kept.
  bool advance(std::vector<ToneChange>& changes);
  KeyBandLanes::Block awaitingBlock();
  void endAwaitingBlock(std::vector<ToneChange>& changes);

  // The awaiting block, once through the front end (`filteredEnergy`: the sum of squares it
  // gave, `nominal`: the energies on its filters), judged on nominal: false when that decided it
  // (it is then ended), true when it awaits its probes (probeBlock(), endProbedBlock()), which
  // need its filtered samples in place.
  bool judgeOnNominal(std::int64_t filteredEnergy, std::span<const float> nominal, std::vector<ToneChange>& changes);
  KeyBandLanes::ProbeBlock probeBlock();
  // `off`: the energies on probeBlock()'s probes.
  void endProbedBlock(const std::array<double, 4>& off, std::vector<ToneChange>& changes);

  // Whether a block whose sum of squares is at most `energy` surely holds no key.
  bool isQuiet(double energy) const;
  // The block the filters were fed; `total`: its sum of squares after the high-pass; `rise`: what
  // the high-pass took out of it beyond the line's steady hum and tones. True when only its
  // probes can tell (doubt_ then holds what nominal found).
  bool inDoubtOnNominal(double total, double rise, std::span<const float> nominalEnergies);
  char keyWithProbes(const std::array<double, 4>& off) const;
  void endQuietBlock(std::vector<ToneChange>& changes);
  void closeBlock();
  void confirm(char hit, std::vector<ToneChange>& changes);
  // The block before the one just judged, then that one.
  std::array<Sample, 2 * kBlock_samples> lastTwoBlocks() const;
  // The energies on these probes of the block just filtered.
  std::array<double, 4> probeEnergies(const std::array<std::size_t, 4>& probes) const;

  double threshold_;
  double normalTwist_;
  double reverseTwist_;
  // The high-pass and the filters on nominal, run once a block is whole and not quiet; the probes
  // are run afterwards on the filtered block, only when nominal has not already turned it away.
  KeyBandFront front_;
  SteadyLowBand lowBand_;
  std::size_t filling_ = 0;
  // Of the block being filled, kept as they came until it is whole.
  std::size_t filled_ = 0;
  std::int64_t blockEnergy_ = 0;
  std::int64_t samplesFed_ = 0;
  // What nominal found of a block in doubt: each group's strongest tone (low, high), its power and
  // the next strongest's.
  struct Doubt {
    double total = 0;
    double rise = 0;
    std::array<double, 2> power{};
    std::array<double, 2> runnerUp{};
    std::array<std::uint8_t, 2> strongest{};
    // The probes to look at: each strongest tone's, either side.
    std::array<std::size_t, 4> probes() const;
  };
  Doubt doubt_;
  std::span<const Sample> unheard_;
  // What of the samples heard ends the block awaiting the front end.
  std::span<const Sample> awaitingTail_;
  char lastHit_ = '\0';
  char inKey_ = '\0';
  // The block being filled (as it came until whole, then after the high-pass, where nominal left
  // it in doubt) and the one before it, taking turns; no copy per block. Last, so that what every frame touches besides
  // them shares a cache line or two.
  std::array<std::array<Sample, kBlock_samples>, 2> blocks_{};
};

}  // namespace board::dtmf
