// SPDX-License-Identifier: BSD-3-Clause
// The 256-byte 8-bit text buffers the component writes into (versions, error descriptions).
#pragma once

#include <array>

#include <QString>

using TTextBuffer = std::array<char, 256>;

// The bytes up to the first NUL, all 256 when there is none, decoded from Windows-1252.
QString textOf(const TTextBuffer& buffer);
QString fromCp1252(const char* data, qsizetype size);
