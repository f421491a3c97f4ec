// SPDX-License-Identifier: BSD-3-Clause
#include "CallSteps.h"

#include <algorithm>
#include <cstdio>

#include "InterruptFlag.h"
#include "LineState.h"
#include "RealTimeSender.h"
#include "dtmf/KeyTones.h"
#include "prompts/PromptFile.h"

namespace ktx_farend_tool {

using board::farend::LineView;
using std::chrono::milliseconds;

// Carries out the steps of a call over a FarEndClient. Clips are built in full by prepareSends and
// then handed to sendAll, which plays them in order and settles afterwards whether the board took
// them. holdLine then alternates between asking for the line's state and serving the socket. Each
// step that can fail returns false with the reason in error.
std::string secondsText(milliseconds duration) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(duration.count()) / 1000.0);
  std::string result = text;
  // A C locale that already writes a decimal comma leaves no dot to replace, so 2340 ms gives "2,3
  // s" either way.
  std::replace(result.begin(), result.end(), '.', ',');
  return result;
}

bool prepareSends(const std::vector<SendStep>& steps, std::vector<board::Pcm>& audio, std::string& error) {
  for (const auto& step : steps) {
    if (step.kind == SendStep::Kind::Digits) {
      audio.push_back(board::dtmf::keyTones(step.what));
      continue;
    }
    const auto loaded = board::prompts::loadPrompt(step.what);
    if (!loaded) {
      error = loaded.error;
      return false;
    }
    audio.push_back(*loaded.pcm);
  }
  return true;
}

bool sendAll(FarEndClient& client, int port, const std::vector<board::Pcm>& audio, std::string& error) {
  for (const auto& clip : audio) {
    if (!sendInRealTime(client, port, clip, error)) return false;
  }
  // Audio lines get no reply when they succeed, so a refusal is known only after this, and
  // audioError() must be read afterwards.
  if (!client.confirmAudio()) {
    error = client.connected() ? "a placa não confirmou o áudio" : client.lostReason();
    return false;
  }
  if (client.audioError()) {
    error = "a placa recusou o áudio: " + *client.audioError();
    return false;
  }
  return true;
}

bool holdLine(FarEndClient& client, int port, std::optional<milliseconds> duration, std::ostream& out,
              std::string& error, const std::function<bool()>& done) {
  const auto start = std::chrono::steady_clock::now();
  const auto timeLeft = [&] {
    if (!duration) return kStatePoll;  // no end of its own
    return std::chrono::ceil<milliseconds>(start + *duration - std::chrono::steady_clock::now());
  };
  bool inUse = false;
  while (!interrupted() && timeLeft().count() > 0 && !(done && done())) {
    const auto view = lineState(client, port, error);
    if (!view) return false;
    if (*view != LineView::Idle) {
      inUse = true;
    } else if (inUse) {
      out << "a linha ficou livre\n";
      return true;
    }
    if (!waitServing(client, std::clamp(timeLeft(), milliseconds(0), kStatePoll)) && !interrupted()) {
      error = client.lostReason();
      return false;
    }
  }
  return true;
}

}  // namespace ktx_farend_tool
