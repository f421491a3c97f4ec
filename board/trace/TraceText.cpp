// SPDX-License-Identifier: BSD-3-Clause
#include "trace/TraceText.h"

#include <cstdint>
#include <cstdio>

namespace board::trace {

namespace {

// peerText takes its input one character at a time: utf8Length validates it, mustEscape decides
// its form, and the resulting piece is appended whole or not at all, so a cut never splits an
// escape or a character.
constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD
constexpr char kCut[] = "\xE2\x80\xA6";          // …

// The length of the UTF-8 sequence at `s`, 0 when it is not one (overlong forms, surrogates and
// code points past U+10FFFF included); its code point in `cp`.
std::size_t utf8Length(std::string_view s, std::uint32_t& cp) {
  // Needs a non-empty view, which the loop in peerText guarantees.
  const auto b0 = static_cast<unsigned char>(s[0]);
  std::size_t n = 0;
  std::uint32_t min = 0;
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  if ((b0 & 0xE0) == 0xC0)
    n = 2, cp = b0 & 0x1Fu, min = 0x80;
  else if ((b0 & 0xF0) == 0xE0)
    n = 3, cp = b0 & 0x0Fu, min = 0x800;
  else if ((b0 & 0xF8) == 0xF0)
    n = 4, cp = b0 & 0x07u, min = 0x10000;
  else
    return 0;
  if (s.size() < n) return 0;
  for (std::size_t i = 1; i < n; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3Fu);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

// Controls, line and paragraph separators, and the bidirectional controls (Unicode UAX #9) that
// would show a reader the rest of the line in another order than it was written.
bool mustEscape(std::uint32_t cp) {
  return cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F) || cp == 0x200E || cp == 0x200F ||
         (cp >= 0x2028 && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
}

}  // namespace

std::string peerText(std::string_view raw, std::size_t max_bytes) {
  std::string out;
  out.reserve(std::min(raw.size(), max_bytes) + sizeof kCut);
  for (std::size_t i = 0; i < raw.size();) {
    std::uint32_t cp = 0;
    const std::size_t n = utf8Length(raw.substr(i), cp);
    char piece[8];
    std::string_view add;
    if (n == 0)
      add = kReplacement;
    else if (cp == '\\')
      add = "\\\\";
    else if (cp == '"')  // a quoted name cannot close its quotes and go on as the board
      add = "\\\"";
    else if (mustEscape(cp)) {
      const int written = cp < 0x100 ? std::snprintf(piece, sizeof piece, "\\x%02X", cp)
                                     : std::snprintf(piece, sizeof piece, "\\u%04X", cp);
      add = std::string_view(piece, static_cast<std::size_t>(written));
    } else
      add = raw.substr(i, n);
    if (out.size() + add.size() > max_bytes) {
      out += kCut;
      return out;
    }
    out += add;
    i += n == 0 ? 1 : n;
  }
  return out;
}

}  // namespace board::trace
