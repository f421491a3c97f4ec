// SPDX-License-Identifier: BSD-3-Clause
// The board's own RealClock, timing each frame on its media thread as it goes: how late the
// thread woke, how long after its slot the latest group of the thread's ports went out (ports
// are served in order in groups spread over the frame, each due at its own offset past the
// deadline, so that is every one of its ports' worst), and the thread's CPU time for the frame. Each media thread has a
// clock, so a lane of the log, of its own; the clock pins its thread to the lane's CPU as it first waits. The log
// outlives the clocks: the board drops them when it stops.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "media/Clock.h"
#include "media/RealClock.h"

namespace bench {

struct FrameTiming {
  std::int64_t wakeLateness_ns;
  std::int64_t frameOut_ns;  // the latest group's last frame, after that group's slot
  std::int64_t cpu_ns;       // the media thread's, wake to last frame out
  std::int64_t offCpu_ns;    // wake to last frame out, neither on the CPU nor waiting for a group's slot
};

// One media thread's frames: written by it while recording, read once it has stopped.
struct FrameLane {
  int cpu = -1;  // where its thread runs; -1: anywhere
  std::vector<FrameTiming> frames;
  std::uint64_t skipped = 0;
  bool pinned = false;

  void add(const FrameTiming& timing) {
    if (frames.size() < frames.capacity()) frames.push_back(timing);
  }
};

class FrameLog {
 public:
  // A lane per CPU in `cpus` (or one, unpinned, when it is empty), handed out in order.
  FrameLog(std::size_t capacity_frames, const std::vector<int>& cpus);

  void begin() { recording_.store(true); }
  void end() { recording_.store(false); }
  bool recording() const { return recording_.load(std::memory_order_relaxed); }

  // For the next clock the board makes; past the last CPU, lanes that run anywhere.
  FrameLane& nextLane();
  const std::deque<FrameLane>& lanes() const { return lanes_; }
  std::size_t lanesUsed() const { return used_; }

 private:
  std::atomic<bool> recording_{false};
  std::size_t capacity_;
  std::deque<FrameLane> lanes_;  // stable addresses
  std::size_t used_ = 0;
};

class TimedClock final : public board::media::Clock {
 public:
  explicit TimedClock(std::shared_ptr<FrameLog> log) : log_(std::move(log)), lane_(log_->nextLane()) {}

  void start() override;
  bool waitNextFrame() override;
  bool waitWithinFrame(std::chrono::nanoseconds offset) override;
  void stop() override { clock_.stop(); }

 private:
  board::media::RealClock clock_;
  std::shared_ptr<FrameLog> log_;
  FrameLane& lane_;
  bool placed_ = false;
  bool inFrame_ = false;
  std::int64_t wakeLateness_ns_ = 0;
  std::int64_t cpuAtWake_ns_ = 0;
  std::chrono::nanoseconds groupOffset_{0};  // the slot of the group being served
  std::int64_t worstOut_ns_ = 0;
  std::chrono::steady_clock::time_point woke_{};
  std::chrono::nanoseconds waitedForSlots_{0};

  // The group being served is done: how late past its slot.
  void groupDone();
};

// The calling thread's CPU time.
std::int64_t threadCpu_ns();

}  // namespace bench
