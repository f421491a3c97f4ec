// SPDX-License-Identifier: BSD-3-Clause
// Whether the calls' recordings work, told where the operator and support look: a call whose
// recording could not be opened or written goes on without it, so the operator learns once that
// recordings are failing (the folder and why), the trace names each call that lost its recording
// and from which second, and the operator learns when recordings work again. Any thread but the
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

  // `warn`: the lines' warning path; `note`: the trace. Either may be empty.
  RecordingHealth(Tell warn, Tell note) : warn_(std::move(warn)), note_(std::move(note)) {}

  // The folder the recordings go to from now on (at each start).
  void useFolder(std::filesystem::path folder);
  // The call on `port` lost its recording from second `from_s` on, for `reason`.
  void failed(int port, std::int64_t from_s, const std::string& reason);
  // A recording was written: a failure told before is over.
  void worked();

  bool failing() const;

 private:
  Tell warn_;
  Tell note_;
  mutable std::mutex mutex_;
  std::filesystem::path folder_;
  std::atomic<bool> failing_{false};  // read without the lock on every write
};

}  // namespace board::audioio
