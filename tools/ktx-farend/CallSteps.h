// SPDX-License-Identifier: BSD-3-Clause
// The pieces a call is made of, shared by the commands: the audio to send, sending it,
// staying on the line, and how durations are shown.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "FarEndArguments.h"
#include "FarEndClient.h"
#include "audio/AudioFormat.h"

namespace ktx_farend_tool {

// "3,5 s", as Portuguese writes decimals.
std::string secondsText(std::chrono::milliseconds duration);

// Everything the caller will send, read before the line is touched so a bad file fails early.
bool prepareSends(const std::vector<SendStep>& steps, std::vector<board::Pcm>& audio, std::string& error);

// Sends each clip in turn in real time, then makes sure the board took all of it.
bool sendAll(FarEndClient& client, int port, const std::vector<board::Pcm>& audio, std::string& error);

// Stays on the line until `duration` has passed (for ever without one), Ctrl-C, `done` (when
// given), or the line going idle after having been in use. False only when the board could not be
// asked.
bool holdLine(FarEndClient& client, int port, std::optional<std::chrono::milliseconds> duration, std::ostream& out,
              std::string& error, const std::function<bool()>& done = {});

}  // namespace ktx_farend_tool
