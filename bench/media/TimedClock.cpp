// SPDX-License-Identifier: BSD-3-Clause
#include "TimedClock.h"

#include <algorithm>
#include <ctime>

#include "Machine.h"

namespace bench {

std::int64_t threadCpu_ns() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

FrameLog::FrameLog(std::size_t capacity_frames, const std::vector<int>& cpus) : capacity_(capacity_frames) {
  for (int cpu : cpus) lanes_.push_back(FrameLane{cpu, {}, 0, false});
}

FrameLane& FrameLog::nextLane() {
  if (used_ == lanes_.size()) lanes_.push_back(FrameLane{});
  FrameLane& lane = lanes_[used_++];
  // This also sets the lane's limit: add() drops frames beyond the capacity, so recording never
  // reallocates on the media thread.
  lane.frames.reserve(capacity_);
  return lane;
}

void TimedClock::start() {
  // Keeps a restart from logging the time since the last run as a frame.
  inFrame_ = false;
  clock_.start();
}

bool TimedClock::waitNextFrame() {
  if (!placed_) {
    placed_ = true;
    lane_.pinned = lane_.cpu >= 0 && pinThread(0, {lane_.cpu});
  }
  // The engine comes back here right after the last port's frame went out.
  if (inFrame_ && log_->recording()) {
    // Before the next wait, which moves the deadline that groupDone() measures from; it closes the
    // frame's last group.
    groupDone();
    const std::int64_t cpu_ns = threadCpu_ns() - cpuAtWake_ns_;
    // Slot waits are taken out here and CPU time below, leaving the time off the CPU: 5 ms awake
    // with 3 ms of slot waits and 1.5 ms of CPU gives 0.5 ms.
    const auto awake = std::chrono::steady_clock::now() - woke_ - waitedForSlots_;
    lane_.add({wakeLateness_ns_, worstOut_ns_, cpu_ns, std::chrono::nanoseconds(awake).count() - cpu_ns});
  }
  const auto skippedBefore = clock_.skippedFrames();
  inFrame_ = clock_.waitNextFrame();
  if (!inFrame_) return false;
  if (log_->recording()) lane_.skipped += clock_.skippedFrames() - skippedBefore;
  wakeLateness_ns_ = std::chrono::nanoseconds(clock_.lastLateness()).count();
  cpuAtWake_ns_ = threadCpu_ns();
  groupOffset_ = std::chrono::nanoseconds(0);
  worstOut_ns_ = 0;
  woke_ = std::chrono::steady_clock::now();
  waitedForSlots_ = std::chrono::nanoseconds(0);
  return true;
}

bool TimedClock::waitWithinFrame(std::chrono::nanoseconds offset) {
  // Closes the previous group against its own slot, so it must come before groupOffset_ changes.
  if (inFrame_ && log_->recording()) groupDone();
  groupOffset_ = offset;
  const auto before = std::chrono::steady_clock::now();
  const bool running = clock_.waitWithinFrame(offset);
  waitedForSlots_ += std::chrono::steady_clock::now() - before;
  return running;
}

void TimedClock::groupDone() {
  const auto out = std::chrono::steady_clock::now() - (clock_.lastDeadline() + groupOffset_);
  // The worst starts each frame at 0, so a group out before its slot counts as on time. A group
  // due at 5 ms and out at 5.3 ms after the deadline counts 0.3 ms.
  worstOut_ns_ = std::max<std::int64_t>(worstOut_ns_, std::chrono::nanoseconds(out).count());
}

}  // namespace bench
