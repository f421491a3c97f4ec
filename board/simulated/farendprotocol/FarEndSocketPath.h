// SPDX-License-Identifier: BSD-3-Clause
// Where the board's far-end socket lives: in the user's runtime folder, which the system keeps
// private to the user and empties at log-out; without one, in the user's own cache folder. Never
// under a predictable name in a folder others share, where someone could take the name first.
#pragma once

#include <filesystem>

namespace board::farend {

// $XDG_RUNTIME_DIR/kantorix4/linhas.sock; without it $XDG_CACHE_HOME/kantorix4/linhas.sock, or
// ~/.cache/kantorix4/linhas.sock. Variables that are not absolute paths count as unset.
std::filesystem::path defaultFarEndSocketPath();

// The same rule with its inputs spelled out; each may be null. Empty when all are.
std::filesystem::path farEndSocketPathFor(const char* xdgRuntimeDir, const char* xdgCacheHome, const char* home);

}  // namespace board::farend
