// SPDX-License-Identifier: BSD-3-Clause
// A line that keeps everything the engine sends and plays back scripted incoming frames.
#pragma once

#include <algorithm>
#include <deque>
#include <mutex>
#include <vector>

#include "media/PortIo.h"

namespace board::media::testing {

// Appends the samples of each outgoing frame to one long buffer and hands out queued incoming
// frames first in, first out. One mutex guards both directions and the counters, and the getters
// return copies, so a test may read while the engine is sending.
class RecordingPortIo final : public PortIo {
 public:
  void sendFrame(std::span<const Sample> frame) override {
    std::lock_guard lock(mutex_);
    // Counts longer frames as well; their samples are recorded all the same.
    if (frame.size() != kFrame_samples) ++shortFrames_;
    sent_.insert(sent_.end(), frame.begin(), frame.end());
    // Kept for comparing addresses; the memory may be gone or reused after the call, so don't read
    // through it.
    sentFrom_.push_back(frame.data());
    ++framesSent_;
  }

  bool receiveFrame(std::span<Sample> frame) override {
    std::lock_guard lock(mutex_);
    if (incoming_.empty()) return false;
    // The queued frame must hold at least as many samples as the engine asks for.
    std::copy_n(incoming_.front().begin(), frame.size(), frame.begin());
    incoming_.pop_front();
    return true;
  }

  // Delivered on the next frames, one per frame.
  void queueIncoming(const Pcm& frame) {
    std::lock_guard lock(mutex_);
    incoming_.push_back(frame);
  }

  Pcm sent() const {
    std::lock_guard lock(mutex_);
    return sent_;
  }
  Pcm sentFrame(std::size_t index) const {
    std::lock_guard lock(mutex_);
    // Assumes full frames: index 2 starts at 2 * kFrame_samples. The index must be below
    // framesSent(), which is not checked here.
    const auto from = sent_.begin() + static_cast<std::ptrdiff_t>(index * kFrame_samples);
    return Pcm(from, from + kFrame_samples);
  }
  // Where each frame sent lay.
  std::vector<const Sample*> sentFrom() const {
    std::lock_guard lock(mutex_);
    return sentFrom_;
  }
  std::size_t framesSent() const {
    std::lock_guard lock(mutex_);
    return framesSent_;
  }
  std::size_t shortFrames() const {
    std::lock_guard lock(mutex_);
    return shortFrames_;
  }

 private:
  mutable std::mutex mutex_;
  Pcm sent_;
  std::vector<const Sample*> sentFrom_;
  std::size_t framesSent_ = 0;
  std::size_t shortFrames_ = 0;
  std::deque<Pcm> incoming_;
};

}  // namespace board::media::testing
