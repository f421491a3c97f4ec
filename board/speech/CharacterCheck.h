// SPDX-License-Identifier: BSD-3-Clause
// Screens the UTF-16 text of the GUI before any parsing: every kind accepts a few ASCII characters only.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace board::speech {

struct InvalidCharacter {
  std::size_t index;     // of its first code unit
  std::size_t position;  // 1-based, in characters
  char32_t codePoint;    // a lone surrogate stands for itself
};

// The first character outside `allowed` (ASCII), or nullopt when every character is allowed.
// Any code units are safe here: lone surrogates, NULs, anything.
std::optional<InvalidCharacter> firstInvalidCharacter(std::u16string_view text, std::string_view allowed);

// Why the character is refused, for a person: a character that looks like an allowed one (a
// typographic minus, a full-width digit, a no-break space) is shown, named, and the allowed
// one to type instead is given. Only that character itself may fall outside the 8-bit buffer.
std::string invalidCharacterReason(const InvalidCharacter& character, std::string_view allowed);

// The text as ASCII; only for a text in which firstInvalidCharacter found nothing.
std::string asciiOf(std::u16string_view text);

}  // namespace board::speech
