// SPDX-License-Identifier: BSD-3-Clause
// Fits a text into a caller's fixed buffer without cutting it mid-word: the long names in it
// (paths, mostly) lose their middle first, so the sentence and its reason stay whole.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace board::driver {

// At most `capacity_bytes - 1` bytes of 8-bit text (room for the NUL). A name is cut down to
// its beginning, "..." and its end; only a text of short words alone is cut at a blank, "..."
// marking the cut.
std::string fitWhole(std::string_view text, std::size_t capacity_bytes);

}  // namespace board::driver
