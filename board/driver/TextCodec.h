// SPDX-License-Identifier: BSD-3-Clause
// Text conversions at the board's edges: UTF-16 in from callers, UTF-8 inside,
// Windows-1252 out into callers' 8-bit buffers.
#pragma once

#include <string>
#include <string_view>

#include "automation/Variant.h"

namespace board::driver {

// Lone surrogates become U+FFFD.
std::string utf16ToUtf8(std::u16string_view text);
// Characters Windows-1252 lacks become '?'; invalid UTF-8 bytes too.
std::string utf8ToCp1252(std::string_view text);
// Writes the text and a NUL, cut to fit: never a byte past the buffer's end.
void writeToBuffer(const automation::ByteBuffer& buffer, std::string_view cp1252Text);

}  // namespace board::driver
