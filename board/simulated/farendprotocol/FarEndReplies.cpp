// SPDX-License-Identifier: BSD-3-Clause
#include "farendprotocol/FarEndReplies.h"

#include <algorithm>
#include <array>
#include <climits>
#include <variant>

#include "farendprotocol/FarEndProtocol.h"
#include "farendprotocol/LineSplitter.h"

namespace board::farend {

namespace {

struct ViewWord {
  farend::LineView view;
  std::string_view word;
};

constexpr std::array kViewWords = {
    ViewWord{farend::LineView::Idle, "idle"},
    ViewWord{farend::LineView::Ringing, "ringing"},
    ViewWord{farend::LineView::Connected, "connected"},
    ViewWord{farend::LineView::Seized, "seized"},
};

// "OK" alone or "OK <text>"; nullopt when the line is something else.
std::optional<std::string_view> afterWord(std::string_view line, std::string_view word) {
  if (line == word) return std::string_view{};
  if (line.size() > word.size() && line.starts_with(word) && line[word.size()] == ' ') {
    return line.substr(word.size() + 1);
  }
  return std::nullopt;
}

}  // namespace

std::string okReply(std::string_view text) {
  std::string reply = "OK";
  if (!text.empty()) {
    reply += ' ';
    reply += text;
  }
  reply += '\n';
  return reply;
}

std::string errorReply(const Rejection& rejection) { return "ERR " + reasonText(rejection) + '\n'; }

std::string audioLine(int port, std::span<const Sample> samples) {
  return "AUDIO " + std::to_string(port) + ' ' + encodeSamples(samples) + '\n';
}

std::string_view lineViewWord(farend::LineView view) {
  const auto found =
      std::find_if(kViewWords.begin(), kViewWords.end(), [view](const ViewWord& v) { return v.view == view; });
  return found == kViewWords.end() ? std::string_view{"idle"} : found->word;
}

std::optional<farend::LineView> lineViewNamed(std::string_view word) {
  const auto found =
      std::find_if(kViewWords.begin(), kViewWords.end(), [word](const ViewWord& v) { return v.word == word; });
  if (found == kViewWords.end()) return std::nullopt;
  return found->view;
}

ServerLine parseServerLine(std::string_view line) {
  line = withoutLineEnd(line);
  ServerLine parsed;
  if (const auto text = afterWord(line, "OK")) {
    parsed.kind = ServerLine::Kind::Ok;
    parsed.text = *text;
  } else if (const auto reason = afterWord(line, "ERR")) {
    parsed.kind = ServerLine::Kind::Error;
    parsed.text = *reason;
  } else if (line.starts_with("AUDIO ")) {
    auto command = parseCommand(line, INT_MAX);
    if (auto* audio = std::get_if<Command>(&command)) {
      parsed.kind = ServerLine::Kind::Audio;
      parsed.port = audio->port;
      parsed.samples = std::move(audio->samples);
    }
  }
  return parsed;
}

}  // namespace board::farend
