// SPDX-License-Identifier: BSD-3-Clause
// The far-end socket gives whoever reaches it the lines of the board, so its folder must be the
// user's alone and nothing that is not the user's own leftover socket is ever removed. The folder
// is checked on a descriptor held open while the socket lives, and every later step (bind, probe,
// removal) goes through that descriptor, never through a path checked earlier: swapping the path
// for a link in between reaches nothing.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "farendprotocol/UniqueFd.h"

namespace board::farend {

class SocketFolder {
 public:
  // Opens `folder`, making it with mode 0700 when missing (and its parent, one level, too). The
  // parent must not be writable by others unless it has the sticky bit; the folder must be a
  // real directory, not a symbolic link, owned by the effective user, with no access for group
  // or others. On failure `why` names the folder and what is wrong with it.
  bool open(const std::filesystem::path& folder, std::string& why);

  bool isOpen() const { return fd_.valid(); }
  int fd() const { return fd_.get(); }
  const std::filesystem::path& path() const { return path_; }
  // A path that reaches `name` inside the folder held open, whatever its own path has become
  // since; short enough for a socket address however deep the folder lies.
  std::string reach(std::string_view name) const;

 private:
  UniqueFd fd_;
  std::filesystem::path path_;
};

enum class StaleSocket { Cleared, Refused, AnotherBoard };

// Nothing at `name` in the folder, or a dead socket of the effective user's that is then removed:
// Cleared. A socket some server still answers on: AnotherBoard. Anything else: Refused. `why`
// says why when it is not Cleared.
StaleSocket clearStaleSocket(const SocketFolder& folder, std::string_view name, std::string& why);

}  // namespace board::farend
