// SPDX-License-Identifier: BSD-3-Clause
// A port whose call rings with no ring signal of its own (a SIP INVITE), as the media engine
// serves it: it raises a ring at once and then one every 5 s, the cadence of a ringing analogue
// line, counted in frames so that a stepped clock steps it too. It sends nothing and hears nothing.
#pragma once

#include <atomic>
#include <functional>

#include "media/PortIo.h"

namespace board::line {

class RingingPort final : public media::PortIo {
 public:
  static constexpr int kRingPeriod_frames = 5000 / kFrame_ms;

  explicit RingingPort(std::function<void()> onRing) : onRing_(std::move(onRing)) {}

  void sendFrame(std::span<const Sample>) override {
    const long served = frames_.load(std::memory_order_relaxed);
    frames_.store(served + 1, std::memory_order_relaxed);
    if (served % kRingPeriod_frames == 0 && onRing_) onRing_();
  }
  bool receiveFrame(std::span<Sample>) override { return false; }
  // Frames it has rung for (any thread): the ring timeout is told by the media clock too.
  long framesRung() const { return frames_.load(std::memory_order_relaxed); }

 private:
  std::function<void()> onRing_;
  std::atomic<long> frames_{0};  // written by the media thread only
};

}  // namespace board::line
