// SPDX-License-Identifier: BSD-3-Clause
// What the high-pass takes out of each of the receiver's blocks, split into the part that has held
// steady for the last half second (mains hum, a dial tone: the line's own) and what rose above it.
// A key's tones must stand out against everything that is not the line's own, as spandsp's
// receiver asks of the whole block; the lower harmonics of a vowel rise and fall with its upper
// ones and so keep weighing against them, which is what keeps speech from reading as a key.
// Called from one thread at a time (the port's media thread).
#pragma once

#include <array>
#include <cstddef>

namespace board::dtmf {

class SteadyLowBand {
 public:
  // 40 blocks of 12.75 ms: a pause between words or syllables falls inside it, a held tone not.
  static constexpr std::size_t kHistoryBlocks = 40;
  // Blocks averaged for the steady level: 51 ms, over two cycles of 50 Hz hum and of the 90 Hz
  // beat of a 350 + 440 Hz dial tone, which swing one block's energy by up to a fifth.
  static constexpr std::size_t kMeanBlocks = 4;
  // How far one block may swing above the steady level and still be the line's own.
  static constexpr double kSwing = 1.5;

  // Takes one block's energy below the key band (0 for a quiet block) and returns how much of
  // it lies above the steady part.
  double riseAbove(double lowBand);
  void reset();

 private:
  std::array<double, kMeanBlocks> recent_{};
  std::array<double, kHistoryBlocks> means_{};
  std::size_t nextRecent_ = 0;
  std::size_t nextMean_ = 0;
  double least_ = 0.0;  // of means_, at leastAt_
  std::size_t leastAt_ = 0;
};

}  // namespace board::dtmf
