// SPDX-License-Identifier: BSD-3-Clause
// Base64 with the standard alphabet and '=' padding (RFC 4648, section 4), for the audio
// carried on the far-end socket's text lines.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace board::farend {

std::string base64Encode(std::span<const std::uint8_t> bytes);

// Strict: the length must be a multiple of four, padding only at the end, and no
// character outside the alphabet (blanks included). nullopt otherwise.
std::optional<std::vector<std::uint8_t>> base64Decode(std::string_view text);

}  // namespace board::farend
