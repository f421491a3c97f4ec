// SPDX-License-Identifier: BSD-3-Clause
#include "text/TextCodec.h"

#include <array>

namespace board::text {

namespace {

// Decoding goes through utf8SequenceAt, which matches a lead byte against a table of forms and
// reports both the value its bits spell and whether the sequence is well formed. The converters
// and the validity check step through a text by the length it gives, at least 1, so their loops
// advance even on garbage. codePointAt does the same job for UTF-16, and appendUtf8 is the
// encoder. Nothing is shared but constant tables.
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

constexpr char32_t kLastCodePoint = 0x10FFFF;

// Windows-1252 0x80..0x9F; 0 marks the five unassigned bytes.
constexpr std::array<char32_t, 32> kCp1252High = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                                  0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

bool isSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }
bool isHighSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLowSurrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// ASCII and 0xA0..0xFF have the same value in both sets; the rest is searched in the table, whose
// index plus 0x80 is the byte. U+20AC sits at index 0 and gives 0x80, while U+0081 is not in the
// table and gives '?'.
char cp1252Of(char32_t codePoint) {
  if (codePoint < 0x80 || (codePoint >= 0xA0 && codePoint <= 0xFF)) return static_cast<char>(codePoint);
  for (std::size_t i = 0; i < kCp1252High.size(); ++i)
    if (kCp1252High[i] == codePoint && codePoint != 0) return static_cast<char>(0x80 + i);
  return '?';
}

}  // namespace

// `at` must lie inside the text, since the lead byte is read unchecked. For E2 82 AC the lead
// matches the form with two continuations and leaves 0x2; each further byte adds six bits, giving
// 0x82 and then 0x20AC.
Utf8Sequence utf8SequenceAt(std::string_view utf8, std::size_t at) {
  const auto lead = static_cast<unsigned char>(utf8[at]);
  for (const LeadByte& form : kLeadBytes) {
    if ((lead & form.mask) != form.pattern) continue;
    char32_t codePoint = lead & static_cast<unsigned char>(~form.mask);
    std::size_t length = 1;
    for (; length <= form.continuations; ++length) {
      if (at + length >= utf8.size()) return {codePoint, length, false, false};
      const auto next = static_cast<unsigned char>(utf8[at + length]);
      // The byte that breaks the sequence is not counted in the length, so the caller reads it
      // next as a possible lead.
      if ((next & 0xC0) != 0x80) return {codePoint, length, false, false};
      codePoint = (codePoint << 6) | (next & 0x3F);
    }
    // Overlong forms are caught by value: C0 80 decodes to 0, below the 0x80 where two-byte forms
    // begin.
    const bool wellFormed = codePoint >= form.smallest && codePoint <= kLastCodePoint && !isSurrogate(codePoint);
    return {codePoint, length, true, wellFormed};
  }
  // A stray continuation byte or a lead from 0xF8 up matches no form and is taken alone.
  return {lead, 1, false, false};
}

// A pair carries ten bits in each half above 0x10000: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
// 0x1F600.
char32_t codePointAt(std::u16string_view utf16, std::size_t at, std::size_t& length) {
  const char32_t unit = utf16[at];
  if (isHighSurrogate(unit) && at + 1 < utf16.size() && isLowSurrogate(utf16[at + 1])) {
    length = 2;
    return 0x10000 + ((unit - 0xD800) << 10) + (utf16[at + 1] - 0xDC00);
  }
  length = 1;
  return unit;
}

// Each continuation byte holds six bits, and the range picks the shortest form. A surrogate would
// come out as three bytes that utf8SequenceAt does not accept as well formed.
void appendUtf8(std::string& out, char32_t codePoint) {
  if (codePoint < 0x80) {
    out += static_cast<char>(codePoint);
  } else if (codePoint < 0x800) {
    out += static_cast<char>(0xC0 | (codePoint >> 6));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else if (codePoint < 0x10000) {
    out += static_cast<char>(0xE0 | (codePoint >> 12));
    out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (codePoint >> 18));
    out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  }
}

std::string utf8Of(char32_t codePoint) {
  std::string out;
  appendUtf8(out, codePoint);
  return out;
}

std::string utf16ToUtf8(std::u16string_view utf16) {
  std::string out;
  out.reserve(utf16.size());
  // codePointAt sets the length before the loop's increment uses it; the initial 0 is never added.
  for (std::size_t i = 0, length = 0; i < utf16.size(); i += length) {
    const char32_t codePoint = codePointAt(utf16, i, length);
    appendUtf8(out, isSurrogate(codePoint) ? kReplacementCharacter : codePoint);
  }
  return out;
}

std::u16string utf8ToUtf16(std::string_view utf8) {
  std::u16string utf16;
  utf16.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const Utf8Sequence sequence = utf8SequenceAt(utf8, i);
    // A cut sequence is skipped with its continuation bytes, so it yields a single U+FFFD.
    i += sequence.length;
    const char32_t codePoint = sequence.wellFormed ? sequence.codePoint : kReplacementCharacter;
    if (codePoint < 0x10000) {
      utf16 += static_cast<char16_t>(codePoint);
    } else {
      // For U+1F600 the offset is 0xF600: its top ten bits 0x3D give D83D, its low ten 0x200 give
      // DE00.
      utf16 += static_cast<char16_t>(0xD800 + ((codePoint - 0x10000) >> 10));
      utf16 += static_cast<char16_t>(0xDC00 + ((codePoint - 0x10000) & 0x3FF));
    }
  }
  return utf16;
}

std::optional<std::size_t> firstMalformedPosition(std::string_view utf8) {
  std::size_t position = 0;
  for (std::size_t i = 0; i < utf8.size();) {
    // Counts sequences, not bytes: after "aé" a bad byte is at position 3, though it is the fourth
    // byte.
    ++position;
    const Utf8Sequence sequence = utf8SequenceAt(utf8, i);
    if (!sequence.wellFormed) return position;
    i += sequence.length;
  }
  return std::nullopt;
}

std::string utf8ToCp1252(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const Utf8Sequence sequence = utf8SequenceAt(utf8, i);
    // A code point beyond what Windows-1252 holds, shortest form or not, is '?' all the same.
    out += sequence.complete ? cp1252Of(sequence.codePoint) : '?';
    i += sequence.complete ? sequence.length : 1;
  }
  return out;
}

}  // namespace board::text
