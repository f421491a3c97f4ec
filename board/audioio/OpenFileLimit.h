// SPDX-License-Identifier: BSD-3-Clause
// A board of 2048 ports holds thousands of files and sockets at once (a recording per call, a
// socket or two per SIP call), past the 1024 a process may open by default.
#pragma once

#include <cstddef>

namespace board::audioio {

// Raises the soft limit on open files to the hard one, up to kMostOpenFiles, and returns what
// it now is.
inline constexpr std::size_t kMostOpenFiles = 65536;
std::size_t raiseOpenFileLimit();

}  // namespace board::audioio
