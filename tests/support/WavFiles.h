// Writing and reading 8 kHz mono 16-bit WAV fixtures in tests.
#pragma once

#include <sndfile.h>

#include <filesystem>

#include "audio/AudioFormat.h"

namespace testsupport {

// False when the file cannot be made.
inline bool writeWav(const std::filesystem::path& file, const board::Pcm& pcm) {
  SF_INFO info{};
  info.samplerate = board::kSampleRate_hz;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* f = sf_open(file.c_str(), SFM_WRITE, &info);
  if (!f) return false;
  const auto written = sf_write_short(f, pcm.data(), static_cast<sf_count_t>(pcm.size()));
  sf_close(f);
  return written == static_cast<sf_count_t>(pcm.size());
}

// Empty when the file cannot be read.
inline board::Pcm readWav(const std::filesystem::path& file) {
  SF_INFO info{};
  SNDFILE* f = sf_open(file.c_str(), SFM_READ, &info);
  if (!f) return {};
  board::Pcm pcm(static_cast<std::size_t>(info.frames));
  sf_read_short(f, pcm.data(), info.frames);
  sf_close(f);
  return pcm;
}

}  // namespace testsupport
