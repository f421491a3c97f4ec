// SPDX-License-Identifier: BSD-3-Clause
#include "RealTimePacer.h"

namespace testsupport {

RealTimePacer::RealTimePacer(std::chrono::milliseconds period, std::function<bool()> tick)
    : tick_(std::move(tick)), thread_([this, period] { run(period); }) {}

void RealTimePacer::stop() {
  {
    std::lock_guard lock(mutex_);
    running_ = false;
  }
  stopped_.notify_all();
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void RealTimePacer::run(std::chrono::milliseconds period) {
  auto due = std::chrono::steady_clock::now();
  for (;;) {
    due += period;
    {
      // Waits for the tick's time, or for stop(), whichever comes first.
      std::unique_lock lock(mutex_);
      if (stopped_.wait_until(lock, due, [this] { return !running_.load(); })) return;
    }
    if (!tick_()) {
      running_ = false;
      return;
    }
    ++ticks_;
  }
}

}  // namespace testsupport
