// SPDX-License-Identifier: BSD-3-Clause
// Keeps play-list sound files decoded, so that a file used again is not read again while it is
// unchanged. One mutex guards everything and a load runs under it, so two threads asking for the
// same file decode it only once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>

#include "prompts/PcmOrError.h"

namespace board::prompts {

class PromptCache {
 public:
  // A sound file named by full path (a play-list item); re-read when its modification time or size changes.
  PcmOrError getFile(const std::filesystem::path& file);

  void clear();

 private:
  struct FileEntry {
    std::filesystem::file_time_type modified;
    std::uintmax_t size_bytes = 0;
    PcmPtr pcm;
  };

  std::mutex mutex_;
  std::map<std::string, FileEntry, std::less<>> files_;
};

}  // namespace board::prompts
