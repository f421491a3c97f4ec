// SPDX-License-Identifier: BSD-3-Clause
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

// One channel of the file (a call's recording: 0 what the board sent, 1 what came in); empty
// when the file cannot be read or has no such channel.
inline board::Pcm readWav(const std::filesystem::path& file, int channel = 0) {
  SF_INFO info{};
  SNDFILE* f = sf_open(file.c_str(), SFM_READ, &info);
  if (!f) return {};
  if (channel >= info.channels) {
    sf_close(f);
    return {};
  }
  board::Pcm all(static_cast<std::size_t>(info.frames * info.channels));
  sf_readf_short(f, all.data(), info.frames);
  sf_close(f);
  board::Pcm pcm;
  pcm.reserve(static_cast<std::size_t>(info.frames));
  for (std::size_t i = static_cast<std::size_t>(channel); i < all.size(); i += static_cast<std::size_t>(info.channels))
    pcm.push_back(all[i]);
  return pcm;
}

inline int wavChannels(const std::filesystem::path& file) {
  SF_INFO info{};
  SNDFILE* f = sf_open(file.c_str(), SFM_READ, &info);
  if (!f) return 0;
  sf_close(f);
  return info.channels;
}

}  // namespace testsupport
