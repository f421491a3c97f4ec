// A RealClock that also times each frame on the media thread: how late it woke, how late
// the last port's frame went out, and the CPU spent on it. Frames are kept
// only from beginRecording() on, so the engine's first frames (queued attaches) stay out.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <vector>

#include "media/RealClock.h"

namespace board::media::bench {

struct FrameTiming {
  std::int64_t wakeLateness_ns;
  std::int64_t finishLateness_ns;
  std::int64_t cpu_ns;
};

class MeasuringClock final : public Clock {
 public:
  // With realTimePriority the media thread asks for SCHED_FIFO, as a board in service would.
  MeasuringClock(std::size_t framesToKeep, bool realTimePriority);

  void start() override;
  bool waitNextFrame() override;
  void stop() override { clock_.stop(); }

  void beginRecording() { recording_ = true; }
  // Read after the engine stopped.
  const std::vector<FrameTiming>& frames() const { return frames_; }
  std::uint64_t skippedWhileRecording() const { return clock_.skippedFrames() - skippedBefore_; }
  bool gotRealTimePriority() const { return gotRealTime_; }

 private:
  RealClock clock_;
  std::vector<FrameTiming> frames_;
  bool wantRealTime_;
  bool triedRealTime_ = false;
  std::atomic<bool> gotRealTime_{false};
  std::atomic<bool> recording_{false};
  bool recorded_ = false;
  std::uint64_t skippedBefore_ = 0;
  bool inFrame_ = false;
  std::chrono::nanoseconds wakeLateness_{0};
  std::int64_t cpuAtWake_ns_ = 0;
};

}  // namespace board::media::bench
