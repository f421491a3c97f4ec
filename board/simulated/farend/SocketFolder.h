// The far-end socket gives whoever reaches it the lines of the board, so its folder must be
// the user's alone and nothing that is not the user's own leftover socket is ever removed.
#pragma once

#include <filesystem>
#include <string>

namespace board::farend {

// Creates `folder` with mode 0700 when missing (its parent must exist). An existing one must
// be a real directory, not a symbolic link, owned by the effective user, with no access for
// group or others. On failure `error` says why, naming the folder.
bool preparePrivateFolder(const std::filesystem::path& folder, std::string& error);

// Nothing at `socketPath`, or a dead socket of the effective user's that is then removed:
// true. Anything else, including a socket some server still answers on: false and why.
bool clearStaleSocket(const std::filesystem::path& socketPath, std::string& error);

}  // namespace board::farend
