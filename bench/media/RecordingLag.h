// SPDX-License-Identifier: BSD-3-Clause
// How far behind its call a recording's file falls: the audio the line has sent, less what the
// disk writer has put in the file so far. Looked at every 2 ms on a spread of the ports (the
// writer serves the calls in turn, so the last ones in a pass lag most), from outside the board.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "driver/Board.h"

namespace bench {

class RecordingLag {
 public:
  RecordingLag(board::driver::Board& board, int ports, int watched);
  ~RecordingLag();
  RecordingLag(const RecordingLag&) = delete;
  RecordingLag& operator=(const RecordingLag&) = delete;

  // The worst seen so far, in ms of audio.
  double worst_ms() const { return static_cast<double>(worst_samples_.load()) * 1000.0 / board::kSampleRate_hz; }

 private:
  struct Watched {
    std::shared_ptr<board::line::CallSession> session;
    std::filesystem::path file;
  };
  void run();

  std::vector<Watched> watched_;
  std::atomic<bool> stopping_{false};
  std::atomic<std::int64_t> worst_samples_{0};
  std::thread thread_;
};

}  // namespace bench
