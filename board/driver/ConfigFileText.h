// SPDX-License-Identifier: BSD-3-Clause
// Reads a configuration file's text without trusting what sits at its path: only a regular file
// of bounded size is read, so a FIFO, a device or a huge file can neither block nor exhaust the
// board's start. Any thread.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <variant>

namespace board::driver {

inline constexpr std::size_t kMaxConfigFile_bytes = 1024 * 1024;

struct ConfigFileContents {
  std::string text;
  bool othersMayRead = false;  // as the file read says, not as its name may say later
};
struct NoConfigFile {};
struct ConfigFileProblem {
  std::string message;  // names the file and the reason (UTF-8)
};

// The text, a UTF-8 byte-order mark removed; NoConfigFile when nothing is there; otherwise why not.
std::variant<ConfigFileContents, NoConfigFile, ConfigFileProblem> readConfigFile(const std::filesystem::path& file);

}  // namespace board::driver
