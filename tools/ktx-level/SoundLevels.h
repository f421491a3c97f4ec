// SPDX-License-Identifier: BSD-3-Clause
// The active speech level of sound files, one by one and as a set: what a phrase folder is judged by.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "loudness/ActiveSpeechLevel.h"

namespace ktx_level {

struct FileLevel {
  std::filesystem::path file;
  board::loudness::SpeechLevel level;
  double duration_s = 0.0;
};

// nullopt, with the reason in Portuguese in `error`, when the file is not a mono sound libsndfile reads.
std::optional<FileLevel> measureFile(const std::filesystem::path& file, std::string& error);

// The .wav files of a folder in name order, or the file itself.
std::vector<std::filesystem::path> soundFilesAt(const std::filesystem::path& path);

}  // namespace ktx_level
