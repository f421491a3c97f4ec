// Screens the UTF-16 text of the GUI before any parsing: every kind accepts a few ASCII characters only.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace board::speech {

// Why the text holds a character outside `allowed` (ASCII), naming the first one and its position
// (1-based, in characters); nullopt when every character is allowed. Any code units are safe here:
// lone surrogates, NULs, anything.
std::optional<std::string> invalidCharacterReason(std::u16string_view text, std::string_view allowed);

// The text as ASCII; only for a text that passed invalidCharacterReason with an ASCII set.
std::string asciiOf(std::u16string_view text);

}  // namespace board::speech
