// SPDX-License-Identifier: BSD-3-Clause
// Any bytes, as a client would send them, cut into lines as the far-end server does: every line
// is a command or an ERR reason, a command's own line reads back as the same command, audio
// survives its base64 both ways, and nothing a client sends can put a second line into a reply.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <variant>

#include "farendprotocol/Base64.h"
#include "farendprotocol/FarEndProtocol.h"
#include "farendprotocol/FarEndReplies.h"
#include "farendprotocol/LineSplitter.h"

namespace {

using namespace board::farend;

void require(bool condition) {
  if (!condition) std::abort();
}

void checkCommand(const Command& command, int portCount) {
  if (command.kind == CommandKind::Ports) {
    require(command.port == 0);
  } else {
    require(command.port >= 1 && command.port <= portCount);
  }
  if (command.kind == CommandKind::Audio) {
    require(!command.samples.empty() && command.samples.size() <= kMaxAudioLine_samples);
  } else {
    require(command.samples.empty());
  }
  const std::string again = commandLine(command);
  require(again.size() <= kMaxLine_bytes && again.back() == '\n');
  const ParsedCommand reparsed = parseCommand(again, portCount);
  require(std::holds_alternative<Command>(reparsed) && std::get<Command>(reparsed) == command);
}

void checkRejection(const Rejection& rejection) {
  const std::string reply = errorReply(rejection);
  require(reply.starts_with("ERR ") && reply.find('\n') == reply.size() - 1);
  for (char c : reply.substr(0, reply.size() - 1)) require(c != '\r' && c != '\0');
}

void checkBase64(std::string_view text) {
  const auto bytes = base64Decode(text);
  if (!bytes) return;
  const std::string canonical = base64Encode(*bytes);
  require(canonical.size() == text.size());
  const auto again = base64Decode(canonical);
  require(again && *again == *bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks the board's port count, 1 to 64.
  const int portCount = 1 + data[0] % 64;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

  LineSplitter splitter(kMaxLine_bytes);
  // Fed in uneven pieces, as a socket delivers them.
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t piece = 1 + (static_cast<unsigned char>(bytes[at]) % 97);
    splitter.append(bytes.substr(at, piece));
    at += piece;
    while (auto line = splitter.next()) {
      if (line->tooLong) {
        checkRejection({ProtocolError::LineTooLong, {}});
        continue;
      }
      require(line->text.size() < kMaxLine_bytes);
      const ParsedCommand parsed = parseCommand(line->text, portCount);
      if (const auto* command = std::get_if<Command>(&parsed)) {
        checkCommand(*command, portCount);
      } else {
        checkRejection(std::get<Rejection>(parsed));
      }
      checkBase64(line->text);
      parseServerLine(line->text);  // what a client makes of it must not trouble it either
    }
  }
  return 0;
}
