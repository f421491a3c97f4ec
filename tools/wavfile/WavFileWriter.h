// SPDX-License-Identifier: BSD-3-Clause
// Writes audio to a WAV file of the caller's choosing: 16-bit PCM, mono, at the board's 8 kHz
// unless told otherwise, through libsndfile, with the header kept current so a killed process
// still leaves a file that plays. The tools' one WAV writer.
#pragma once

#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "audio/AudioFormat.h"

struct sf_private_tag;

namespace ktx_tools {

class WavFileWriter {
 public:
  WavFileWriter() = default;
  ~WavFileWriter();
  WavFileWriter(const WavFileWriter&) = delete;
  WavFileWriter& operator=(const WavFileWriter&) = delete;

  // Replaces any file at `path`. False with a Portuguese reason naming it.
  bool open(const std::filesystem::path& path, std::string& error, int sampleRate_hz = board::kSampleRate_hz);
  bool write(std::span<const board::Sample> samples);
  void close();

  bool isOpen() const { return file_ != nullptr; }
  std::size_t samplesWritten() const { return samplesWritten_; }

 private:
  struct Closer {
    void operator()(sf_private_tag* file) const;
  };
  std::unique_ptr<sf_private_tag, Closer> file_;
  std::size_t samplesWritten_ = 0;
};

}  // namespace ktx_tools
