// Turns decoded audio (float, any rate, any channel count) into the board's one format:
// 8 kHz 16-bit linear mono (ITU-T G.711 narrow-band rate). Rate conversion is libsamplerate's
// band-limited sinc converter, so a 44.1/48 kHz recording loses nothing below 4 kHz and aliases nothing into it.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "audio/AudioFormat.h"

namespace board::prompts {

// Averages the channels of interleaved frames; a trailing partial frame is dropped.
std::vector<float> downmixToMono(std::span<const float> interleaved, int channelCount);

// Converts `mono` from `sourceRate_hz` to kSampleRate_hz. On failure returns false and leaves the reason in `error`.
bool resampleToTelephoneRate(std::vector<float>& mono, int sourceRate_hz, std::string& error);

// Full scale is 1.0; out-of-range values are clipped and non-finite ones become silence.
Pcm quantizeToPcm(std::span<const float> mono);

}  // namespace board::prompts
