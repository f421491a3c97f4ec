// SPDX-License-Identifier: BSD-3-Clause
#include "prompts/PromptCache.h"

#include <system_error>

#include "prompts/PromptFile.h"

namespace board::prompts {

namespace fs = std::filesystem;

// Serves a decoded file from memory while its time and size are unchanged, and otherwise loads it
// and replaces the entry. Keys are normalised lexically, so "/a/./b.wav" and "/a/b.wav" share one.
// Failures are not kept.
PcmOrError PromptCache::getFile(const fs::path& file) {
  const std::string key = file.lexically_normal().string();
  std::error_code timeError;
  std::error_code sizeError;
  // Taken before the load, so a file rewritten during decoding is stored with its older time and
  // is read again at the next call.
  const auto modified = fs::last_write_time(key, timeError);
  const auto size_bytes = fs::file_size(key, sizeError);

  std::lock_guard lock(mutex_);
  if (timeError || sizeError) {
    files_.erase(key);
    return loadPrompt(key);  // names the cause: missing, a folder, ...
  }
  if (const auto found = files_.find(key);
      found != files_.end() && found->second.modified == modified && found->second.size_bytes == size_bytes) {
    return PcmOrError::success(found->second.pcm);
  }

  PcmOrError loaded = loadPrompt(key);
  if (loaded) {
    files_[key] = FileEntry{modified, size_bytes, loaded.pcm};
  } else {
    files_.erase(key);
  }
  return loaded;
}

void PromptCache::clear() {
  std::lock_guard lock(mutex_);
  files_.clear();
}

}  // namespace board::prompts
