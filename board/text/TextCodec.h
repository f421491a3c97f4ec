// SPDX-License-Identifier: BSD-3-Clause
// The board's one codec for UTF-8, UTF-16 and Windows-1252: the host hands UTF-16 in, the board
// works in UTF-8, callers' 8-bit buffers take Windows-1252, the tools read UTF-8 command lines.
// Any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace board::text {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// One UTF-8 sequence as it stands at a position of a text.
struct Utf8Sequence {
  char32_t codePoint;  // as its bits say, even when overlong, a surrogate or past U+10FFFF
  std::size_t length;  // bytes taken: all of it, or for a cut one its lead and the continuation bytes after it
  bool complete;       // a lead byte and all its continuation bytes
  bool wellFormed;     // complete, in its shortest form, no surrogate and at most U+10FFFF
};
Utf8Sequence utf8SequenceAt(std::string_view utf8, std::size_t at);

// The code point at `at` and how many code units it takes: a surrogate pair's, or a lone
// surrogate standing for itself.
char32_t codePointAt(std::u16string_view utf16, std::size_t at, std::size_t& length);

// Only for code points that are no surrogates.
void appendUtf8(std::string& out, char32_t codePoint);
std::string utf8Of(char32_t codePoint);

// Lone surrogates become U+FFFD.
std::string utf16ToUtf8(std::u16string_view utf16);
// Malformed sequences become U+FFFD.
std::u16string utf8ToUtf16(std::string_view utf8);
// Where the first malformed sequence starts, 1-based in characters; nullopt for well-formed text.
std::optional<std::size_t> firstMalformedPosition(std::string_view utf8);

// Characters Windows-1252 lacks become '?'; each byte of a cut or broken sequence too.
std::string utf8ToCp1252(std::string_view utf8);

}  // namespace board::text
