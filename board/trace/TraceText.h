// SPDX-License-Identifier: BSD-3-Clause
// What a peer wrote (a display name, a URI, a Call-ID), made safe to put in a trace line: the
// peer cannot start a line of its own, hide text behind terminal escapes or fill the trace. Any
// thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace board::trace {

// The longest field a peer gets in a line, in bytes of the escaped text (a URI of a real phone
// fits).
inline constexpr std::size_t kPeerField_bytes = 120;

// `raw` with every control character (and DEL, the C1 controls, the Unicode line and paragraph
// separators and the bidirectional controls U+200E-U+200F, U+202A-U+202E, U+2066-U+2069)
// written as \xNN or \uNNNN, a backslash as \\, a double quote as \", each byte that is not
// UTF-8 as U+FFFD, and cut at `max_bytes` on a character's boundary with "…" after.
std::string peerText(std::string_view raw, std::size_t max_bytes = kPeerField_bytes);

}  // namespace board::trace
