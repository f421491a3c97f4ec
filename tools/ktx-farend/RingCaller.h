// SPDX-License-Identifier: BSD-3-Clause
// Rings a port, or a range of ports over the one connection, the Brazilian way, 1 s of ring and
// 4 s of silence, until each is answered or the caller gives up.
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
  std::string error;   // for Failed
  int unanswered = 0;  // for GaveUp and Interrupted: the ports that rang out
};

// Prints "Ring..." per burst and "atendida" on answer ("porta N atendida" for each port of a
// range). Giving up, or Ctrl-C, hangs up the ports still ringing.
RingResult ringUntilAnswered(FarEndClient& client, int port, std::chrono::milliseconds giveUpAfter, std::ostream& out);
RingResult ringUntilAnswered(FarEndClient& client, int firstPort, int lastPort, std::chrono::milliseconds giveUpAfter,
                             std::ostream& out);

}  // namespace ktx_farend_tool
