// SPDX-License-Identifier: BSD-3-Clause
// Whether the calls' recordings work, told where the operator and support look: a call whose
// recording could not be opened goes on without it; one whose disk stalls or fails keeps its
// audio in memory for a while and loses what is past that. The operator learns once that
// recordings are failing or losing audio (the folder and why) and once that they work again;
// the trace names each call that lost its recording, each span a call lost ("gravação da porta
// 2 perdeu 2,04 s a partir de 00:01:13") and where a recording went on. Any thread but the
// media thread (the driver's, on answering; the recording writer's).
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>

namespace board::audioio {

class RecordingHealth {
 public:
  using Tell = std::function<void(const std::string& text)>;
  struct Tells {
    Tell warn;       // the operator, and the trace as an error
    Tell notice;     // the operator, and the trace, not as an error
    Tell note;       // the trace
    Tell noteError;  // the trace, as an error
  };

  explicit RecordingHealth(Tells tells) : tells_(std::move(tells)) {}

  // The folder the recordings go to from now on, and how long a call's audio may wait in
  // memory for it (at each start).
  void useFolder(std::filesystem::path folder, int wait_s = 0);
  // The call on `port` goes on without its recording from second `from_s` on, for `reason`.
  void failed(int port, std::int64_t from_s, const std::string& reason);
  // A write of the call's recording failed at `at_frames` of the call; its audio waits in memory.
  void writeFailed(int port, std::uint64_t at_frames, const std::string& reason);
  // The call lost `frames` of its recording from `from_frames` on; silence stands for them.
  void lost(int port, std::uint64_t from_frames, std::uint64_t frames);
  // The call's recording, cut before, is written again at `at_frames` of the call.
  void resumed(int port, std::uint64_t at_frames);
  // The recordings are all written: a failure or loss told before is over.
  void worked();

  // "00:01:13", a call's time; "2,04", seconds with two decimals.
  static std::string callTime(std::uint64_t frame);
  static std::string seconds(std::uint64_t frames);

 private:
  // Once for each time the recordings go wrong, for each way they do.
  void warnOnce(std::atomic<bool>& flag, const std::string& text);

  Tells tells_;
  mutable std::mutex mutex_;
  std::filesystem::path folder_;
  int wait_s_ = 0;
  std::atomic<bool> failing_{false};  // read without the lock on every write
  std::atomic<bool> losing_{false};
};

}  // namespace board::audioio
