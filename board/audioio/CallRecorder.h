// SPDX-License-Identifier: BSD-3-Clause
// Records one off-hook period of a port into its own WAV file (8 kHz, 16-bit PCM, via libsndfile), in two
// channels: left what the board sent, right what came in from the line.
// Nothing here throws: a full disk or a folder that cannot be made shows up as a false return and lastError().
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "audio/AudioFormat.h"

struct sf_private_tag;  // libsndfile's SNDFILE, kept out of this header

namespace board::audioio {

class CallRecorder {
 public:
  static constexpr int kChannels = 2;

  CallRecorder() = default;
  ~CallRecorder();
  CallRecorder(CallRecorder&& other) noexcept;
  CallRecorder& operator=(CallRecorder&& other) noexcept;
  CallRecorder(const CallRecorder&) = delete;
  CallRecorder& operator=(const CallRecorder&) = delete;

  // Makes `folder` (and its parents, mode 0700) if needed and creates `portaN-YYYYMMDD-HHMMSS-mmm.wav`
  // from `start` in local time; an existing file is never replaced: "-2", "-3", ... are tried instead.
  // A recording still open is closed first.
  bool open(const std::filesystem::path& folder, int port, std::chrono::system_clock::time_point start);

  // `samples` interleaved, left then right. The first failed write closes the file, its header
  // saying what it holds up to the last whole frame written, and the rest of the call is dropped,
  // so a full disk costs nothing per frame.
  bool write(std::span<const Sample> samples);

  // Finishes the WAV header. Harmless when nothing is open.
  bool close();

  bool isOpen() const { return file_ != nullptr; }
  // Whole seconds of the call written so far.
  std::int64_t writtenSeconds() const { return framesWritten_ / kSampleRate_hz; }
  const std::filesystem::path& path() const { return path_; }
  const std::string& lastError() const { return lastError_; }

  // Makes `folder` as open() would and checks that a file can be created in it, leaving none
  // behind; false with the reason in `error`, naming the folder.
  static bool checkFolder(const std::filesystem::path& folder, std::string& error);

  // attempt 1 is the plain name; attempt n > 1 adds "-n".
  static std::string fileNameFor(int port, std::chrono::system_clock::time_point start, int attempt);

 private:
  struct SndfileCloser {
    void operator()(sf_private_tag* file) const;
  };

  bool fail(std::string text);
  void releaseDescriptor();
  // Closes a recording cut short, its file ending at the last whole frame written.
  void closeCut();

  std::unique_ptr<sf_private_tag, SndfileCloser> file_;
  int descriptor_ = -1;
  std::filesystem::path path_;
  std::string lastError_;
  bool writeFailed_ = false;
  std::size_t samplesSinceHeaderUpdate_ = 0;
  std::int64_t framesWritten_ = 0;  // one sample of each channel a frame
  off_t dataOffset_ = 0;            // where the audio begins in the file
};

}  // namespace board::audioio
