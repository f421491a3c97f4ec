// SPDX-License-Identifier: BSD-3-Clause
// The caller's audio goes to the board at the pace a telephone would send it: one 20 ms frame
// every 20 ms, so the board hears it as it would hear a line, neither in a rush nor late.
#pragma once

#include <span>
#include <string>

#include "FarEndClient.h"
#include "audio/AudioFormat.h"

namespace ktx_farend_tool {

// A couple of frames go ahead so that a late wake-up here never leaves the board a frame short.
inline constexpr std::size_t kLead_frames = 2;

// Returns false with a Portuguese reason on Ctrl-C, a lost connection or audio the board
// refused. Whatever the board sends meanwhile is served (see FarEndClient::pump).
bool sendInRealTime(FarEndClient& client, int port, std::span<const board::Sample> pcm, std::string& error);

}  // namespace ktx_farend_tool
