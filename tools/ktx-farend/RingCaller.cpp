// SPDX-License-Identifier: BSD-3-Clause
#include "RingCaller.h"

#include <algorithm>

#include "InterruptFlag.h"
#include "LineState.h"

namespace ktx_farend_tool {

namespace {

using board::farend::Command;
using board::farend::CommandKind;
using board::simulated::LineView;
using SteadyClock = std::chrono::steady_clock;

enum class Watch { Answered, TimeUp, GiveUp, Interrupted, Failed };

// Polls the line until `until`; stops early on answer, give-up time or Ctrl-C.
Watch watchLine(FarEndClient& client, int port, SteadyClock::time_point until, SteadyClock::time_point giveUpAt,
                std::string& error) {
  for (;;) {
    const auto view = lineState(client, port, error);
    if (!view) return Watch::Failed;
    if (*view == LineView::Connected) return Watch::Answered;
    const auto now = SteadyClock::now();
    if (now >= giveUpAt) return Watch::GiveUp;
    if (now >= until) return Watch::TimeUp;
    const auto next = std::min({now + kStatePoll, until, giveUpAt});
    if (!waitServing(client, std::chrono::ceil<std::chrono::milliseconds>(next - now))) {
      if (interrupted()) return Watch::Interrupted;
      error = client.lostReason();
      return Watch::Failed;
    }
  }
}

bool ring(FarEndClient& client, int port, bool on, std::string& error) {
  const auto reply = client.call(Command{CommandKind::Ring, port, on, {}});
  if (!reply.ok) error = reply.text;
  return reply.ok;
}

}  // namespace

RingResult ringUntilAnswered(FarEndClient& client, int port, std::chrono::milliseconds giveUpAfter, std::ostream& out) {
  const auto giveUpAt = SteadyClock::now() + giveUpAfter;
  RingResult result;
  Watch watch = Watch::TimeUp;
  while (watch == Watch::TimeUp) {
    if (!ring(client, port, true, result.error)) return result;
    out << "Ring..." << std::endl;
    const auto burstEnd = SteadyClock::now() + kRingOn;
    watch = watchLine(client, port, burstEnd, giveUpAt, result.error);
    if (watch == Watch::Failed) return result;
    if (!ring(client, port, false, result.error)) return result;
    if (watch == Watch::TimeUp) watch = watchLine(client, port, burstEnd + kRingOff, giveUpAt, result.error);
  }
  switch (watch) {
    case Watch::Answered:
      out << "atendida" << std::endl;
      result.outcome = RingOutcome::Answered;
      return result;
    case Watch::GiveUp:
    case Watch::Interrupted: {
      const auto hangUp = client.call(Command{CommandKind::HangUp, port, false, {}});
      if (!hangUp.ok) {
        result.error = hangUp.text;
        return result;
      }
      result.outcome = watch == Watch::GiveUp ? RingOutcome::GaveUp : RingOutcome::Interrupted;
      return result;
    }
    case Watch::TimeUp:
    case Watch::Failed:
      break;
  }
  if (result.error.empty()) result.error = client.lostReason();
  return result;
}

}  // namespace ktx_farend_tool
