// SPDX-License-Identifier: BSD-3-Clause
#include "media/SteppedClock.h"

namespace board::media {

// Runs a frame loop in lockstep with a controlling thread: step() raises granted_, and
// waitNextFrame() raises begun_ until the two meet.
SteppedClock::SteppedClock(std::chrono::milliseconds patience) : patience_(patience) {}

void SteppedClock::start() {
  std::lock_guard lock(mutex_);
  stopped_ = false;
  // Drops grants left over from before the restart; begun_ itself counts on.
  granted_ = begun_;
}

bool SteppedClock::waitNextFrame() {
  std::unique_lock lock(mutex_);
  waiting_ = true;
  changed_.notify_all();
  changed_.wait(lock, [this] { return stopped_ || begun_ < granted_; });
  waiting_ = false;
  if (stopped_) return false;
  ++begun_;
  return true;
}

void SteppedClock::stop() {
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  changed_.notify_all();
}

bool SteppedClock::step(int frames) {
  std::unique_lock lock(mutex_);
  if (stopped_ || frames < 0) return false;
  granted_ += static_cast<std::uint64_t>(frames);
  changed_.notify_all();
  // begun_ reaches granted_ when the last frame starts; only waiting_ shows that the loop has
  // finished it and come back.
  const bool done = changed_.wait_for(lock, patience_, [this] { return stopped_ || (begun_ == granted_ && waiting_); });
  return done && !stopped_;
}

std::uint64_t SteppedClock::framesRun() const {
  std::lock_guard lock(mutex_);
  return begun_;
}

}  // namespace board::media
