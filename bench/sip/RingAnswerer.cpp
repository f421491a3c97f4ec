// SPDX-License-Identifier: BSD-3-Clause
#include "RingAnswerer.h"

namespace bench {

void RingAnswerer::serve(board::driver::Board& board) {
  board_ = &board;
  thread_ = std::thread([this] { run(); });
}

void RingAnswerer::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  if (thread_.joinable()) thread_.join();
}

void RingAnswerer::ringDetected(int port) {
  {
    std::lock_guard lock(mutex_);
    rings_.push_back(port);
  }
  wake_.notify_one();
}

void RingAnswerer::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return stopping_ || !rings_.empty(); });
    if (stopping_) return;
    const int port = rings_.front();
    rings_.pop_front();
    lock.unlock();
    if (steps_.before) steps_.before(*board_, port);
    if (board_->answerLine(port, 0) == board::driver::ResultCode::Ok) {
      ++answered;
      if (steps_.answered) steps_.answered(*board_, port);
    }
    lock.lock();
  }
}

}  // namespace bench
