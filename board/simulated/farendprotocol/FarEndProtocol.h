// SPDX-License-Identifier: BSD-3-Clause
// The far-end socket's commands, client to board: one text line each, '\n'-terminated
// ("\r\n" too), fields split by blanks, keywords case-sensitive.
//   PORTS | RING <port> on|off | HANGUP <port> | STATE <port> | AUDIO <port> <base64> | LISTEN <port> on|off
// AUDIO carries 16-bit little-endian signed samples at 8 kHz; the board sends its audio back
// as AUDIO lines of the same form.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "audio/AudioFormat.h"
#include "farendprotocol/ProtocolError.h"

namespace board::farend {

inline constexpr std::size_t kMaxLine_bytes = 1024;  // newline included
inline constexpr std::size_t kMaxAudioLine_samples = 320;

enum class CommandKind { Ports, Ring, HangUp, State, Audio, Listen };

struct Command {
  CommandKind kind = CommandKind::Ports;
  int port = 0;     // 1..n; 0 for PORTS
  bool on = false;  // RING and LISTEN
  Pcm samples;      // AUDIO

  bool operator==(const Command&) const = default;
};

using ParsedCommand = std::variant<Command, Rejection>;

// One line, with or without its "\n" / "\r\n". Ports must lie in 1..portCount.
ParsedCommand parseCommand(std::string_view line, int portCount);

// The line a client sends for `command`, newline included.
std::string commandLine(const Command& command);

// AUDIO payloads: 1 to kMaxAudioLine_samples samples.
std::string encodeSamples(std::span<const Sample> samples);
std::variant<Pcm, Rejection> decodeSamples(std::string_view base64);

}  // namespace board::farend
