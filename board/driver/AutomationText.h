// SPDX-License-Identifier: BSD-3-Clause
// Text at the board's automation edge: UTF-16 in from callers, UTF-8 inside, Windows-1252 out
// into callers' 8-bit buffers. The conversions are the board's one codec's (text/TextCodec.h).
#pragma once

#include <string_view>

#include "automation/Variant.h"
#include "text/TextCodec.h"

namespace board::driver {

using text::utf16ToUtf8;
using text::utf8ToCp1252;

// Writes the text and a NUL, cut to fit: never a byte past the buffer's end.
void writeToBuffer(const automation::ByteBuffer& buffer, std::string_view cp1252Text);

}  // namespace board::driver
