// SPDX-License-Identifier: BSD-3-Clause
// Turns a typed value into the phrases the board plays, by the rules of Brazilian Portuguese:
// money in reais, dates, times of day, cardinals and numbers read digit by digit. A pure function;
// playback is elsewhere. A value that does not fit its kind is rejected with a reason and no phrase.
#pragma once

#include "speech/Composition.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace board::speech {

// Longer values are refused: a million digits would queue days of audio on the line.
inline constexpr std::size_t kMaxValue_chars = 1000;

// `text` as the GUI holds it (UTF-16, any code units); `dateFormat` ("d/m/y", "d/m", "m/d", "m/d/y")
// is read only for ValueKind::Date.
Composition compose(ValueKind kind, std::u16string_view text, std::u16string_view dateFormat);

// The words spoken, e.g. "treze horas, cinco minutos e nove segundos": phrase texts joined by blanks,
// a pause written as "," glued to the word before it. Empty for a rejection.
std::string wordsOf(const Composition& composition);

}  // namespace board::speech
