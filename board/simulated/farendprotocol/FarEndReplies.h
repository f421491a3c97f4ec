// SPDX-License-Identifier: BSD-3-Clause
// The far-end socket's lines from board to client: "OK [text]", "ERR <reason>", and the
// board's audio as "AUDIO <port> <base64>" while the client listens.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "audio/AudioFormat.h"
#include "farendprotocol/LineView.h"
#include "farendprotocol/ProtocolError.h"

namespace board::farend {

std::string okReply(std::string_view text = {});
std::string errorReply(const Rejection& rejection);
std::string audioLine(int port, std::span<const Sample> samples);

// idle | ringing | connected | seized
std::string_view lineViewWord(farend::LineView view);
std::optional<farend::LineView> lineViewNamed(std::string_view word);

struct ServerLine {
  enum class Kind { Ok, Error, Audio, Unrecognised };
  Kind kind = Kind::Unrecognised;
  std::string text;  // after "OK " / "ERR "
  int port = 0;      // AUDIO
  Pcm samples;       // AUDIO
};

// One line as a client reads it, with or without its line end.
ServerLine parseServerLine(std::string_view line);

}  // namespace board::farend
