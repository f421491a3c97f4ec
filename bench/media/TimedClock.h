// SPDX-License-Identifier: BSD-3-Clause
// The board's own RealClock, timing each frame on the media thread as it goes: how late the
// thread woke, how long after the frame's deadline the last port's frame went out (ports are
// served in order, so that is every port's worst), and the thread's CPU time for the frame.
// The log outlives the clock: the board drops its clock when it stops.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "media/Clock.h"
#include "media/RealClock.h"

namespace bench {

struct FrameTiming {
  std::int64_t wakeLateness_ns;
  std::int64_t frameOut_ns;  // the last port's frame, after the deadline
  std::int64_t cpu_ns;       // the media thread's, wake to last frame out
};

// Written by the media thread while recording; read once the media thread has stopped.
class FrameLog {
 public:
  explicit FrameLog(std::size_t capacity_frames) { frames_.reserve(capacity_frames); }

  void begin() { recording_.store(true); }
  void end() { recording_.store(false); }

  bool recording() const { return recording_.load(std::memory_order_relaxed); }
  void add(const FrameTiming& timing) {
    if (frames_.size() < frames_.capacity()) frames_.push_back(timing);
  }
  void addSkipped(std::uint64_t frames) { skipped_ += frames; }

  const std::vector<FrameTiming>& frames() const { return frames_; }
  std::uint64_t skipped() const { return skipped_; }

 private:
  std::atomic<bool> recording_{false};
  std::vector<FrameTiming> frames_;
  std::uint64_t skipped_ = 0;
};

class TimedClock final : public board::media::Clock {
 public:
  explicit TimedClock(std::shared_ptr<FrameLog> log) : log_(std::move(log)) {}

  void start() override;
  bool waitNextFrame() override;
  void stop() override { clock_.stop(); }

 private:
  board::media::RealClock clock_;
  std::shared_ptr<FrameLog> log_;
  bool inFrame_ = false;
  std::int64_t wakeLateness_ns_ = 0;
  std::int64_t cpuAtWake_ns_ = 0;
};

// The calling thread's CPU time.
std::int64_t threadCpu_ns();

}  // namespace bench
