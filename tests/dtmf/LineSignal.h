// SPDX-License-Identifier: BSD-3-Clause
// What a line does to a key tone before the board hears it, as spandsp's own detector tests
// model it: a G.711 round trip, white noise, and a steady tone or hum underneath.
#pragma once

#include "audio/AudioFormat.h"

namespace board::dtmf::test {

enum class G711Law { Alaw, Ulaw };

Pcm throughG711(Pcm pcm, G711Law law);

// White noise of `level_dbm0` added to every sample; the same noise for the same seed.
Pcm withNoise(Pcm pcm, double level_dbm0, int seed = 1);

// A sine of `level_dbm0` added under the whole signal.
Pcm withTone(Pcm pcm, double frequency_hz, double level_dbm0);

}  // namespace board::dtmf::test
