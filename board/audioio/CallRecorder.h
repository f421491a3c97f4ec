// SPDX-License-Identifier: BSD-3-Clause
// Records one off-hook period of a port into its own WAV file (8 kHz, 16-bit PCM, two channels: left
// what the board sent, right what came in from the line). The audio goes to the file as it is
// given, already in the file's byte order, one system call a write however many pieces it comes
// in, and the 44-byte header is brought up to date after each write, so a recording cut short
// by a dead program still plays up to its last write. A write that fails (a full disk) leaves
// the file as it was before it, still open, so that a later write goes on from there.
// The file's room on the disk is set aside some seconds ahead (fallocate, the file's size kept),
// so that each write finds its blocks already there and the file lies in long runs however many
// calls grow at once; where the file system cannot, the writes go as they are. Closing gives
// back what was set aside and not used; a program killed mid-call leaves it set aside, past
// the file's end, until the file goes.
// Nothing here throws: a full disk or a folder that cannot be made shows up as a false return and lastError().
#pragma once

#include <sys/types.h>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "audio/AudioFormat.h"

namespace board::audioio {

class CallRecorder {
 public:
  static constexpr int kChannels = 2;
  // One sample of each channel, as it lies in the file.
  static constexpr std::size_t kFrame_bytes = kChannels * sizeof(Sample);
  static constexpr std::size_t kHeader_bytes = 44;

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

  // `first` then `second` (a queue's two pieces where it wraps round), whole frames of
  // interleaved samples, left then right, each little-endian as in the file. A failed write
  // leaves the file as it was, its header true to it, and lastError() says why.
  bool write(std::span<const std::byte> first, std::span<const std::byte> second = {});
  // The same in as many pieces as given, in one system call where the system takes them.
  bool write(std::span<const std::span<const std::byte>> pieces);
  // The same from samples in this host's byte order.
  bool write(std::span<const Sample> samples);

  // Closes the file, its header already true to all of it. Harmless when nothing is open.
  bool close();

  bool isOpen() const { return descriptor_ >= 0; }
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
  bool fail(std::string text);
  void releaseDescriptor();
  // The header for what has been written so far, at the start of the file.
  bool writeHeader();
  // After a failed write: the file ends at the last write that succeeded again.
  void undoFailedWrite();
  // Room on the disk up to at least `end`, set aside ahead where the file system can.
  void setAsideUpTo(off_t end);

  int descriptor_ = -1;
  std::filesystem::path path_;
  std::string lastError_;
  std::int64_t framesWritten_ = 0;  // one sample of each channel a frame
  // Set aside: up to where (the file's size once it was last cut), and whether the file system can.
  std::int64_t setAside_bytes_ = 0;
  bool setsAside_ = true;
};

}  // namespace board::audioio
