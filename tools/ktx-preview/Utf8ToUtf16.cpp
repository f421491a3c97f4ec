// SPDX-License-Identifier: BSD-3-Clause
#include "Utf8ToUtf16.h"

namespace ktx_preview {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

struct LeadByte {
  unsigned char mask;
  unsigned char pattern;
  std::size_t continuations;
  char32_t smallest;  // shorter forms are overlong
};

constexpr LeadByte kLeadBytes[] = {
    {0x80, 0x00, 0, 0x0},
    {0xE0, 0xC0, 1, 0x80},
    {0xF0, 0xE0, 2, 0x800},
    {0xF8, 0xF0, 3, 0x10000},
};

// Decodes one code point at `i` and moves past it; nullopt for a malformed sequence.
std::optional<char32_t> decodeAt(std::string_view utf8, std::size_t& i) {
  const auto lead = static_cast<unsigned char>(utf8[i++]);
  for (const LeadByte& form : kLeadBytes) {
    if ((lead & form.mask) != form.pattern) continue;
    char32_t codePoint = lead & static_cast<unsigned char>(~form.mask);
    for (std::size_t k = 0; k < form.continuations; ++k) {
      if (i >= utf8.size() || (static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80) return std::nullopt;
      codePoint = (codePoint << 6) | (static_cast<unsigned char>(utf8[i++]) & 0x3F);
    }
    const bool surrogate = codePoint >= 0xD800 && codePoint <= 0xDFFF;
    if (codePoint < form.smallest || codePoint > 0x10FFFF || surrogate) return std::nullopt;
    return codePoint;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::size_t> firstMalformedPosition(std::string_view utf8) {
  std::size_t position = 0;
  for (std::size_t i = 0; i < utf8.size();) {
    ++position;
    if (!decodeAt(utf8, i)) return position;
  }
  return std::nullopt;
}

std::u16string utf16Of(std::string_view utf8) {
  std::u16string utf16;
  utf16.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const char32_t codePoint = decodeAt(utf8, i).value_or(kReplacement);
    if (codePoint < 0x10000) {
      utf16 += static_cast<char16_t>(codePoint);
    } else {
      utf16 += static_cast<char16_t>(0xD800 + ((codePoint - 0x10000) >> 10));
      utf16 += static_cast<char16_t>(0xDC00 + ((codePoint - 0x10000) & 0x3FF));
    }
  }
  return utf16;
}

}  // namespace ktx_preview
