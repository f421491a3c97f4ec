// SPDX-License-Identifier: BSD-3-Clause
// Why a value is not spoken, in Brazilian Portuguese. They end up in an 8-bit (Windows-1252) buffer:
// keep to characters that exist there. A refused character quoted in a reason is the one exception:
// the buffer shows '?' for it, and its name and code still say what it was.
#pragma once

#include <string_view>

namespace board::speech::texts {

inline constexpr std::string_view kEmptyValue = "valor vazio";
inline constexpr std::string_view kValueTooLong = "valor longo demais ({} caracteres; o máximo é {})";
inline constexpr std::string_view kUnknownKind = "tipo de valor desconhecido";
inline constexpr std::string_view kUnknownCharacter = "caractere inválido";
// Position, the character, its name, its code ("U+2212").
inline constexpr std::string_view kLookAlike = "na posição {} há '{}' ({}, {})";
// After the refused "." of a money or cardinal value.
inline constexpr std::string_view kThousandsPoint = "não se usa ponto como separador de milhares";
inline constexpr std::string_view kDecimalPoint = "use a vírgula como separador decimal";

inline constexpr std::string_view kMinusNotFirst = "sinal \"-\" fora do início, na posição ";
inline constexpr std::string_view kNothingAfterMinus = "falta o número depois do sinal \"-\"";
inline constexpr std::string_view kNoIntegerPart = "falta a parte inteira antes da vírgula";
inline constexpr std::string_view kNoDecimalPart = "falta a parte decimal depois da vírgula";
inline constexpr std::string_view kSecondComma = "mais de uma vírgula, na posição ";
inline constexpr std::string_view kIntegerPartTooBig = "parte inteira maior que 999999999999";
inline constexpr std::string_view kTooManyCentsDigits = "mais de duas casas decimais";

inline constexpr std::string_view kUnknownDateFormat = "formato de data desconhecido (use d/m/y, d/m, m/d ou m/d/y)";
inline constexpr std::string_view kDateFieldCount = "a data deve ter {} campos separados por \"/\" (formato {})";
inline constexpr std::string_view kYearDigits = "ano deve ter 2 ou 4 dígitos";

inline constexpr std::string_view kTimeLayout = "a hora deve ter o formato hh:mm ou hh:mm:ss";
inline constexpr std::string_view kNoDigit = "o número não tem nenhum dígito";

// The fields of a date or a time: {} takes "do dia", "dos minutos", ... or "dia", "minutos", ...
inline constexpr std::string_view kFieldEmpty = "campo {} vazio";
inline constexpr std::string_view kFieldTooLong = "campo {} com mais de 2 dígitos";
inline constexpr std::string_view kFieldNotTwoDigits = "campo {} deve ter 2 dígitos";
inline constexpr std::string_view kFieldOutOfRange = "{} fora de {} a {}";
inline constexpr std::string_view kDayOutOfRange = "dia fora de 1 a {} em {}";

}  // namespace board::speech::texts
