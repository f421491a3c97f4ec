// SPDX-License-Identifier: BSD-3-Clause
#include "driver/ErrorTexts.h"

#include <array>
#include <string>

namespace board::driver {

namespace {

// One row for each ResultCode enumerator. Lookup compares codes and ignores position, so the order
// is free, but nothing at compile time ties the table to the enum: a code added there without a
// row here is described as unknown.
constexpr std::array kTexts = {
    ErrorText{ResultCode::Ok, "Operação concluída com sucesso"},
    ErrorText{ResultCode::DriverNotStarted, "O driver da placa não está iniciado"},
    ErrorText{ResultCode::DriverAlreadyStarted, "O driver da placa já está iniciado"},
    ErrorText{ResultCode::ConfigInvalid, "Configuração da placa inválida"},
    ErrorText{ResultCode::PortOutOfRange, "Porta inexistente nesta placa"},
    ErrorText{ResultCode::LineOnHook, "A linha está no gancho: atenda antes de reproduzir"},
    ErrorText{ResultCode::ValueRejected, "Valor não pode ser falado"},
    ErrorText{ResultCode::PhraseMissing, "Sinal de fala ausente ou ilegível"},
    ErrorText{ResultCode::SoundFileUnreadable, "Arquivo de som ausente ou ilegível"},
    ErrorText{ResultCode::UnknownItemKind, "Tipo de item de lista desconhecido"},
    ErrorText{ResultCode::InvalidDigits, "Dígitos de término inválidos (use 0-9, *, #, A-D)"},
    ErrorText{ResultCode::NotAvailable, "Operação não disponível nesta versão da placa"},
    ErrorText{ResultCode::UnknownVersionSelector, "Seletor de versão desconhecido (use 0 ou 1)"},
    ErrorText{ResultCode::LineAlreadyOffHook, "A linha já está fora do gancho"},
    ErrorText{ResultCode::LineKindUnsupported, "Tipo de linha não suportado"},
    ErrorText{ResultCode::LineFailure, "Falha na linha"},
    ErrorText{ResultCode::PlayListEmpty, "A lista de reprodução da porta está vazia"},
    ErrorText{ResultCode::LineAlreadyOnHook, "A linha já está no gancho"},
};

}  // namespace

// The span views a table with static storage whose texts are string literals, so it stays valid
// for the life of the program.
std::span<const ErrorText> allErrorTexts() { return kTexts; }

// Takes the raw number rather than a ResultCode because DescribeError passes on whatever its
// caller sent, which need not be an enumerator.
std::string describeCode(std::int16_t code) {
  for (const auto& t : kTexts)
    if (toInt(t.code) == code) return std::string(t.text);
  // Failure codes are negative, so a caller that drops the sign lands here: 4 gives this text
  // ending in "4", while -4 finds PortOutOfRange.
  return "Código de resultado desconhecido: " + std::to_string(code);
}

}  // namespace board::driver
