// SPDX-License-Identifier: BSD-3-Clause
// Command-line text (UTF-8) to the UTF-16 the grammar takes, as the GUI would hand it over.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace ktx_preview {

// Malformed sequences become U+FFFD.
std::u16string utf16Of(std::string_view utf8);

// Where the first malformed sequence starts, 1-based in characters; nullopt for well-formed text.
std::optional<std::size_t> firstMalformedPosition(std::string_view utf8);

}  // namespace ktx_preview
