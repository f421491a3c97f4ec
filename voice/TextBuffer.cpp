// SPDX-License-Identifier: BSD-3-Clause
#include "TextBuffer.h"

#include <algorithm>

namespace {

// Windows-1252 0x80..0x9F; the five unassigned bytes map to themselves, as Windows does.
constexpr char16_t kHigh[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
                                0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                                0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

}  // namespace

// Yields one UTF-16 unit per byte, embedded NULs included; the loop fills the whole uninitialized
// string.
QString fromCp1252(const char* data, qsizetype size) {
  QString text(size, Qt::Uninitialized);
  for (qsizetype i = 0; i < size; ++i) {
    // Where char is signed, bytes from 0x80 up would be negative and miss the table range.
    const auto b = static_cast<unsigned char>(data[i]);
    // For example, 0x93 reads kHigh[19], U+201C, while 0xE9 stays U+00E9.
    text[i] = QChar(b >= 0x80 && b < 0xA0 ? kHigh[b - 0x80] : char16_t(b));
  }
  return text;
}

QString textOf(const TTextBuffer& buffer) {
  // Without a NUL, find returns end(), giving a length of 256.
  const auto end = std::find(buffer.begin(), buffer.end(), '\0');
  return fromCp1252(buffer.data(), end - buffer.begin());
}
