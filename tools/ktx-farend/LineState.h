// SPDX-License-Identifier: BSD-3-Clause
// Asking the board how a line looks, and saying it in Portuguese.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "FarEndClient.h"
#include "farendprotocol/LineView.h"

namespace ktx_farend_tool {

// How often a waiting telephone looks at the line.
inline constexpr std::chrono::milliseconds kStatePoll{100};

// nullopt with the reason in `error` when the board refused or could not be asked.
std::optional<board::farend::LineView> lineState(FarEndClient& client, int port, std::string& error);

// "livre", "tocando", "atendida", "tomada pela placa"
std::string_view lineStateText(board::farend::LineView view);

// Serves the socket for `duration`; false on Ctrl-C or a lost connection.
bool waitServing(FarEndClient& client, std::chrono::milliseconds duration);

}  // namespace ktx_farend_tool
