// SPDX-License-Identifier: BSD-3-Clause
#include "RingCaller.h"

#include <algorithm>
#include <vector>

#include "InterruptFlag.h"
#include "LineState.h"

namespace ktx_farend_tool {

namespace {

using board::farend::Command;
using board::farend::CommandKind;
using board::farend::LineView;
using SteadyClock = std::chrono::steady_clock;

enum class Watch { AllAnswered, TimeUp, GiveUp, Interrupted, Failed };

struct Ringing {
  FarEndClient& client;
  std::vector<int> ports;  // not answered yet
  bool range;
  std::ostream& out;
  std::string error;
};

// Looks at every port still ringing; reports and forgets those answered.
bool takeAnswered(Ringing& r) {
  std::vector<int> still;
  for (const int port : r.ports) {
    const auto view = lineState(r.client, port, r.error);
    if (!view) return false;
    if (*view != LineView::Connected) {
      still.push_back(port);
    } else if (r.range) {
      r.out << "porta " << port << " atendida" << std::endl;
    } else {
      r.out << "atendida" << std::endl;
    }
  }
  r.ports = std::move(still);
  return true;
}

// Polls the lines until `until`; stops early once all are answered, at give-up time or on Ctrl-C.
Watch watchLines(Ringing& r, SteadyClock::time_point until, SteadyClock::time_point giveUpAt) {
  for (;;) {
    if (!takeAnswered(r)) return Watch::Failed;
    if (r.ports.empty()) return Watch::AllAnswered;
    const auto now = SteadyClock::now();
    if (now >= giveUpAt) return Watch::GiveUp;
    if (now >= until) return Watch::TimeUp;
    const auto next = std::min({now + kStatePoll, until, giveUpAt});
    if (!waitServing(r.client, std::chrono::ceil<std::chrono::milliseconds>(next - now))) {
      if (interrupted()) return Watch::Interrupted;
      r.error = r.client.lostReason();
      return Watch::Failed;
    }
  }
}

bool ringAll(Ringing& r, const std::vector<int>& ports, bool on) {
  for (const int port : ports) {
    const auto reply = r.client.call(Command{CommandKind::Ring, port, on, {}});
    if (!reply.ok) {
      r.error = r.range ? "porta " + std::to_string(port) + ": " + reply.text : reply.text;
      return false;
    }
  }
  return true;
}

RingResult ring(Ringing& r, std::chrono::milliseconds giveUpAfter) {
  const auto giveUpAt = SteadyClock::now() + giveUpAfter;
  RingResult result;
  Watch watch = Watch::TimeUp;
  while (watch == Watch::TimeUp) {
    // A port answered during the burst has its ring switched off too, as the others.
    const std::vector<int> burst = r.ports;
    if (!ringAll(r, burst, true)) break;
    r.out << "Ring..." << std::endl;
    const auto burstEnd = SteadyClock::now() + kRingOn;
    watch = watchLines(r, burstEnd, giveUpAt);
    if (watch == Watch::Failed) break;
    if (!ringAll(r, burst, false)) {
      watch = Watch::Failed;
      break;
    }
    if (watch == Watch::TimeUp) watch = watchLines(r, burstEnd + kRingOff, giveUpAt);
  }
  switch (watch) {
    case Watch::AllAnswered:
      result.outcome = RingOutcome::Answered;
      return result;
    case Watch::GiveUp:
    case Watch::Interrupted:
      for (const int port : r.ports) {
        const auto hangUp = r.client.call(Command{CommandKind::HangUp, port, false, {}});
        if (!hangUp.ok) {
          result.error = hangUp.text;
          return result;
        }
      }
      result.outcome = watch == Watch::GiveUp ? RingOutcome::GaveUp : RingOutcome::Interrupted;
      result.unanswered = static_cast<int>(r.ports.size());
      return result;
    case Watch::TimeUp:
    case Watch::Failed:
      break;
  }
  result.error = r.error.empty() ? r.client.lostReason() : r.error;
  return result;
}

}  // namespace

RingResult ringUntilAnswered(FarEndClient& client, int port, std::chrono::milliseconds giveUpAfter, std::ostream& out) {
  Ringing r{client, {port}, false, out, {}};
  return ring(r, giveUpAfter);
}

RingResult ringUntilAnswered(FarEndClient& client, int firstPort, int lastPort, std::chrono::milliseconds giveUpAfter,
                             std::ostream& out) {
  Ringing r{client, {}, firstPort != lastPort, out, {}};
  for (int port = firstPort; port <= lastPort; ++port) r.ports.push_back(port);
  return ring(r, giveUpAfter);
}

}  // namespace ktx_farend_tool
