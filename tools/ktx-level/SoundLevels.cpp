// SPDX-License-Identifier: BSD-3-Clause
#include "SoundLevels.h"

#include <sndfile.h>

#include <algorithm>
#include <cstdint>

namespace ktx_level {

std::optional<FileLevel> measureFile(const std::filesystem::path& file, std::string& error) {
  SF_INFO info{};
  SNDFILE* sound = sf_open(file.c_str(), SFM_READ, &info);
  if (sound == nullptr) {
    error = file.string() + ": " + sf_strerror(nullptr);
    return std::nullopt;
  }
  if (info.channels != 1 || info.samplerate <= 0) {
    sf_close(sound);
    error = file.string() + ": só sons mono são medidos";
    return std::nullopt;
  }
  std::vector<std::int16_t> samples(static_cast<std::size_t>(std::max<sf_count_t>(info.frames, 0)));
  const sf_count_t read = sf_read_short(sound, samples.data(), static_cast<sf_count_t>(samples.size()));
  sf_close(sound);
  samples.resize(static_cast<std::size_t>(std::max<sf_count_t>(read, 0)));
  FileLevel level;
  level.file = file;
  level.level = board::loudness::measureActiveSpeechLevel(samples, info.samplerate);
  level.duration_s = static_cast<double>(samples.size()) / info.samplerate;
  return level;
}

std::vector<std::filesystem::path> soundFilesAt(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::is_directory(path, ec)) return {path};
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(path, ec))
    if (entry.path().extension() == ".wav") files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace ktx_level
