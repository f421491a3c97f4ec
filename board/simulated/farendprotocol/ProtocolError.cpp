// SPDX-License-Identifier: BSD-3-Clause
#include "farendprotocol/ProtocolError.h"

#include <array>

namespace board::farend {

namespace {

struct ErrorText {
  ProtocolError error;
  std::string_view text;
};

constexpr std::array kErrorTexts = {
    ErrorText{ProtocolError::EmptyLine, "linha vazia"},
    ErrorText{ProtocolError::UnknownCommand, "comando desconhecido"},
    ErrorText{ProtocolError::WrongFieldCount, "número de campos errado; uso"},
    ErrorText{ProtocolError::PortNotANumber, "a porta não é um número"},
    ErrorText{ProtocolError::PortOutOfRange, "porta inexistente"},
    ErrorText{ProtocolError::NotOnOrOff, "esperava on ou off"},
    ErrorText{ProtocolError::BadBase64, "o áudio não está em base64 válido"},
    ErrorText{ProtocolError::OddByteCount, "o áudio tem um número ímpar de bytes (amostras de 16 bits)"},
    ErrorText{ProtocolError::NoSamples, "o áudio está vazio"},
    ErrorText{ProtocolError::TooManySamples, "áudio demais numa linha; o máximo é 320 amostras"},
    ErrorText{ProtocolError::LineTooLong, "linha longa demais; o máximo é 1024 bytes"},
    ErrorText{ProtocolError::AudioBufferFull, "o áudio não coube no buffer da linha"},
    ErrorText{ProtocolError::PortUnavailable, "a porta não está disponível"},
    ErrorText{ProtocolError::TooManyClients, "clientes demais conectados"},
    ErrorText{ProtocolError::ForeignUser, "só o usuário que iniciou a placa pode usar as linhas"},
    ErrorText{ProtocolError::NotSimulated, "as linhas desta placa não são simuladas"},
    ErrorText{ProtocolError::IdleTooLong, "conexão encerrada por ficar parada"},
    ErrorText{ProtocolError::MadeRoom, "conexão encerrada para dar lugar a outro cliente"},
    ErrorText{ProtocolError::NoDescriptors, "a placa não tem como atender mais uma conexão agora"},
};

constexpr bool tableFollowsTheEnum() {
  for (std::size_t i = 0; i < kErrorTexts.size(); ++i) {
    if (static_cast<std::size_t>(kErrorTexts[i].error) != i) return false;
  }
  return kErrorTexts.size() == static_cast<std::size_t>(ProtocolError::NoDescriptors) + 1;
}
static_assert(tableFollowsTheEnum(), "one text per ProtocolError, in its order");

}  // namespace

std::string reasonText(const Rejection& rejection) {
  std::string text{kErrorTexts[static_cast<std::size_t>(rejection.error)].text};
  if (!rejection.detail.empty()) {
    text += ": ";
    text += rejection.detail;
  }
  return text;
}

}  // namespace board::farend
