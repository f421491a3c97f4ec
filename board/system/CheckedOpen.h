// SPDX-License-Identifier: BSD-3-Clause
// Opens a file named by a setting without trusting what sits at its path: the open never blocks
// (a FIFO, a device, a terminal), and what was opened is checked on its descriptor, not by a name
// that may change meanwhile (a regular file, not too large), before it is read blocking again.
// The same for a folder the board makes private: its mode is set on the folder opened, never
// through a symbolic link. Any thread.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "system/UniqueFd.h"

namespace board::system {

struct CheckedFile {
  UniqueFd fd;            // blocking again; invalid when refused
  struct stat status {};  // as the descriptor says
  int openError = 0;      // the errno of the open itself (ENOENT: nothing there), 0 otherwise
  std::string problem;    // why it was refused, in Portuguese, without the file's name
  explicit operator bool() const { return fd.valid(); }
};

struct OpenRule {
  int flags = O_RDONLY;       // O_NONBLOCK, O_NOCTTY and O_CLOEXEC are added
  mode_t createMode = 0600;   // with O_CREAT
  std::size_t max_bytes = 0;  // 0: any size
  bool ownedByUser = false;   // the file must be the user's (or root's)
};

CheckedFile openCheckedFile(const std::filesystem::path& file, const OpenRule& rule);

// "uma pasta", "um FIFO", "um dispositivo", ...
std::string_view fileKindName(mode_t mode);

// Opens `folder` itself (no symbolic link followed at its last step) and sets its mode on the
// descriptor; false with the reason (Portuguese, without the folder's name).
bool restrictFolder(const std::filesystem::path& folder, mode_t mode, std::string& why);

}  // namespace board::system
