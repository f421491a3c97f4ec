// SPDX-License-Identifier: BSD-3-Clause
#include "farend/LineCommands.h"

#include "farendprotocol/FarEndReplies.h"

namespace board::farend {

std::string applyLineCommand(const Command& command, farend::FarEndLines& lines) {
  // PORTS names no port, so it is answered before the link lookup, which needs one.
  if (command.kind == CommandKind::Ports) return okReply(std::to_string(lines.portCount()));
  const auto link = lines.link(command.port);
  // From here on the link is there, so the cases below use it without asking again.
  if (!link) return errorReply({ProtocolError::PortUnavailable, std::to_string(command.port)});
  switch (command.kind) {
    case CommandKind::Ring:
      link->ring(command.on);
      return okReply();
    case CommandKind::HangUp:
      link->callerHangsUp();
      lines.farEndHungUp(command.port);
      return okReply();
    case CommandKind::State:
      return okReply(lineViewWord(link->view()));
    case CommandKind::Audio: {
      const std::size_t taken = link->sendToBoard(command.samples);
      // A short take is reported with its numbers: 160 samples sent and 100 taken gives "entraram
      // 100 de 160 amostras".
      if (taken == command.samples.size()) return {};
      return errorReply({ProtocolError::AudioBufferFull, "entraram " + std::to_string(taken) + " de " +
                                                             std::to_string(command.samples.size()) + " amostras"});
    }
    // PORTS has returned above and LISTEN is not carried out here, so both end in the
    // UnknownCommand reply.
    case CommandKind::Ports:
    case CommandKind::Listen:
      break;
  }
  return errorReply({ProtocolError::UnknownCommand, {}});
}

}  // namespace board::farend
