// SPDX-License-Identifier: BSD-3-Clause
// Stems of the words numbers are built from, indexed by their value.
#pragma once

#include <array>
#include <string_view>

namespace board::speech::words {

inline constexpr std::array<std::string_view, 20> kUnits = {
    "zero", "um",   "dois", "tres",  "quatro",  "cinco",  "seis",      "sete",      "oito",    "nove",
    "dez",  "onze", "doze", "treze", "catorze", "quinze", "dezesseis", "dezessete", "dezoito", "dezenove"};

// Only one and two have a feminine form below twenty.
inline constexpr std::array<std::string_view, 20> kFeminineUnits = {
    "zero", "uma",  "duas", "tres",  "quatro",  "cinco",  "seis",      "sete",      "oito",    "nove",
    "dez",  "onze", "doze", "treze", "catorze", "quinze", "dezesseis", "dezessete", "dezoito", "dezenove"};

// By the tens digit; 0 and 1 are spoken from the units.
inline constexpr std::array<std::string_view, 10> kTens = {"",          "",         "vinte",   "trinta",  "quarenta",
                                                           "cinquenta", "sessenta", "setenta", "oitenta", "noventa"};

// By the hundreds digit; a bare hundred is "cem", not "cento".
inline constexpr std::array<std::string_view, 10> kHundreds = {
    "",           "cento",      "duzentos",   "trezentos",  "quatrocentos",
    "quinhentos", "seiscentos", "setecentos", "oitocentos", "novecentos"};

inline constexpr std::array<std::string_view, 10> kFeminineHundreds = {
    "",           "cento",      "duzentas",   "trezentas",  "quatrocentas",
    "quinhentas", "seiscentas", "setecentas", "oitocentas", "novecentas"};

inline constexpr std::string_view kHundred = "cem";
inline constexpr std::string_view kAnd = "e";
inline constexpr std::string_view kMinus = "menos";
inline constexpr std::string_view kComma = "virgula";
inline constexpr std::string_view kOf = "de";

}  // namespace board::speech::words
