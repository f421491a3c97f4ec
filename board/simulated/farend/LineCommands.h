// SPDX-License-Identifier: BSD-3-Clause
// What each far-end command does to the board's lines, except LISTEN, whose audio goes to
// the client that asked and so belongs to the server.
#pragma once

#include <string>

#include "farend/FarEndLines.h"
#include "farendprotocol/FarEndProtocol.h"

namespace board::farend {

// The reply line to send back; empty when an AUDIO line was taken whole (audio is a stream).
std::string applyLineCommand(const Command& command, farend::FarEndLines& lines);

}  // namespace board::farend
