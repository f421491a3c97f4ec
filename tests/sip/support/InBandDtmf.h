// SPDX-License-Identifier: BSD-3-Clause
// DTMF keys as tones in the caller's audio (ITU-T Q.23), made by spandsp's dtmf_tx at its
// default level, for the board's in-band detector.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ktx::sip_test {

// 8 kHz PCM: each key on_ms of tone and off_ms of silence after it. Keys are 0-9 * # A-D.
std::vector<std::int16_t> inBandDtmf(const std::string& keys, int on_ms, int off_ms);

}  // namespace ktx::sip_test
