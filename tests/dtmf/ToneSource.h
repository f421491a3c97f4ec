// SPDX-License-Identifier: BSD-3-Clause
// Dual-tone test signals on spandsp's level scale: a sine at L dBm0 peaks at
// 32767 * 10^((L - 3.14) / 20), as dds_scaling_dbm0f, so "-38 dBm0" here is what the
// detector's threshold means by it.
#pragma once

#include "audio/AudioFormat.h"

namespace board::dtmf::test {

double sinePeakForDbm0(double level_dbm0);

struct DualTone {
  double low_hz;
  double lowLevel_dbm0;
  double high_hz;
  double highLevel_dbm0;
};

// The ITU-T Q.23 pair of a key, both tones at one level.
DualTone keyTone(char symbol, double level_dbm0 = -10.0);

// Builds a signal piece by piece; oscillators run on through pauses, as a keypad's do
// when its contact chatters.
class ToneSource {
 public:
  ToneSource& play(const DualTone& tone, int duration_ms);
  ToneSource& key(char symbol, int duration_ms) { return play(keyTone(symbol), duration_ms); }
  ToneSource& pause(int duration_ms);
  ToneSource& pauseSamples(std::size_t count);
  const Pcm& samples() const { return pcm_; }

 private:
  Pcm pcm_;
};

}  // namespace board::dtmf::test
