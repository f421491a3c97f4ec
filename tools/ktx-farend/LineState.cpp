// SPDX-License-Identifier: BSD-3-Clause
#include "LineState.h"

#include <algorithm>
#include <array>

#include "InterruptFlag.h"
#include "farendprotocol/FarEndReplies.h"

namespace ktx_farend_tool {

namespace {

using board::farend::LineView;

// Asks for a line's state over FarEndClient, gives its Portuguese name, and waits without leaving
// the socket unread. A polling loop calls lineState and then waitServing, so that audio keeps
// reaching the sink between questions.
struct StateText {
  LineView view;
  std::string_view text;
};

constexpr std::array kStateTexts = {
    StateText{LineView::Idle, "livre"},
    StateText{LineView::Ringing, "tocando"},
    StateText{LineView::Connected, "atendida"},
    StateText{LineView::Seized, "tomada pela placa"},
};

}  // namespace

std::optional<LineView> lineState(FarEndClient& client, int port, std::string& error) {
  const auto reply = client.call({board::farend::CommandKind::State, port, false, {}});
  if (!reply.ok) {
    error = reply.text;
    return std::nullopt;
  }
  const auto view = board::farend::lineViewNamed(reply.text);
  // An unknown state name is a failure too, though the connection is still up.
  if (!view) error = "resposta inesperada da placa: " + reply.text;
  return view;
}

std::string_view lineStateText(LineView view) {
  const auto found =
      std::find_if(kStateTexts.begin(), kStateTexts.end(), [view](const StateText& s) { return s.view == view; });
  return found == kStateTexts.end() ? std::string_view{"?"} : found->text;
}

bool waitServing(FarEndClient& client, std::chrono::milliseconds duration) {
  const auto end = std::chrono::steady_clock::now() + duration;
  // pump() returns as soon as something arrives, so the time left is worked out again each round.
  // A zero duration skips the loop and checks only for an interrupt.
  for (auto now = std::chrono::steady_clock::now(); now < end; now = std::chrono::steady_clock::now()) {
    if (interrupted()) return false;
    if (!client.pump(std::chrono::ceil<std::chrono::milliseconds>(end - now))) return false;
  }
  // Catches a signal that came during the last pump.
  return !interrupted();
}

}  // namespace ktx_farend_tool
