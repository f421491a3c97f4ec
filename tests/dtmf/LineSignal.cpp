// SPDX-License-Identifier: BSD-3-Clause
#include "LineSignal.h"

#include <spandsp.h>

#include <cmath>
#include <numbers>

#include "ToneSource.h"

#undef lrint
#undef lrintf

namespace board::dtmf::test {

Pcm throughG711(Pcm pcm, G711Law law) {
  for (auto& s : pcm) s = law == G711Law::Alaw ? alaw_to_linear(linear_to_alaw(s)) : ulaw_to_linear(linear_to_ulaw(s));
  return pcm;
}

Pcm withNoise(Pcm pcm, double level_dbm0, int seed) {
  awgn_state_t* noise = awgn_init_dbm0(nullptr, seed, static_cast<float>(level_dbm0));
  for (auto& s : pcm) s = saturate16(s + awgn(noise));
  awgn_free(noise);
  return pcm;
}

Pcm withTone(Pcm pcm, double frequency_hz, double level_dbm0) {
  const double peak = sinePeakForDbm0(level_dbm0);
  const double step = 2.0 * std::numbers::pi * frequency_hz / kSampleRate_hz;
  for (std::size_t i = 0; i < pcm.size(); ++i)
    pcm[i] = saturate16(static_cast<int>(std::lround(pcm[i] + peak * std::sin(step * static_cast<double>(i)))));
  return pcm;
}

}  // namespace board::dtmf::test
