// Where the board's far-end socket lives: in the user's runtime folder, which the system
// already keeps private to the user and empties at log-out.
#pragma once

#include <sys/types.h>

#include <filesystem>

namespace board::farend {

// $XDG_RUNTIME_DIR/kantorix4/linhas.sock, or /tmp/kantorix4-<uid>/linhas.sock when the
// variable is unset or not an absolute path.
std::filesystem::path defaultFarEndSocketPath();

// The same rule with its inputs spelled out; xdgRuntimeDir may be null.
std::filesystem::path farEndSocketPathFor(const char* xdgRuntimeDir, uid_t uid);

}  // namespace board::farend
