// SPDX-License-Identifier: BSD-3-Clause
// Rings a port the Brazilian way, 1 s of ring and 4 s of silence, until someone answers or
// the caller gives up.
#pragma once

#include <chrono>
#include <ostream>
#include <string>

#include "FarEndClient.h"
#include "LineState.h"

namespace ktx_farend_tool {

inline constexpr std::chrono::milliseconds kRingOn{1000};
inline constexpr std::chrono::milliseconds kRingOff{4000};

enum class RingOutcome { Answered, GaveUp, Interrupted, Failed };

struct RingResult {
  RingOutcome outcome = RingOutcome::Failed;
  std::string error;  // for Failed
};

// Prints "Ring..." per burst and "atendida" on answer. Giving up, or Ctrl-C, hangs up.
RingResult ringUntilAnswered(FarEndClient& client, int port, std::chrono::milliseconds giveUpAfter, std::ostream& out);

}  // namespace ktx_farend_tool
