// SPDX-License-Identifier: BSD-3-Clause
// Answers every ring of a board at once, on a thread of its own, as an operator who does nothing
// else would; what a bench does around each answer is its own.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "driver/Board.h"

namespace bench {

class RingAnswerer final : public board::driver::BoardEvents {
 public:
  // Each on the answerer's thread: before a ringing port is answered, and once it was.
  struct Steps {
    std::function<void(board::driver::Board&, int port)> before;
    std::function<void(board::driver::Board&, int port)> answered;
  };

  explicit RingAnswerer(Steps steps = {}) : steps_(std::move(steps)) {}
  ~RingAnswerer() override { stop(); }
  RingAnswerer(const RingAnswerer&) = delete;
  RingAnswerer& operator=(const RingAnswerer&) = delete;

  // Answers for `board` from now until stop().
  void serve(board::driver::Board& board);
  void stop();

  void ringDetected(int port) override;
  void digitDetected(int, int) override { ++keys; }

  std::atomic<int> keys{0};
  std::atomic<int> answered{0};

 private:
  void run();

  Steps steps_;
  board::driver::Board* board_ = nullptr;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<int> rings_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace bench
