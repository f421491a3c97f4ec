// SPDX-License-Identifier: BSD-3-Clause
// A clip another thread may still be decoding. The decoding thread settles it once, ready or
// failed; the media thread looks at it each frame and never waits, so a phrase asked for before
// its file is decoded is played as soon as it is there. Any thread.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <utility>

#include "audio/AudioFormat.h"

namespace board {

class ClipSlot {
 public:
  enum class State { Loading, Ready, Failed };

  static std::shared_ptr<ClipSlot> loading() { return std::make_shared<ClipSlot>(); }

  State state() const { return state_.load(std::memory_order_acquire); }
  // Only once state() is Ready.
  const PcmPtr& pcm() const { return pcm_; }
  // Only once state() is Failed: why, naming the file.
  const std::string& error() const { return error_; }

  // The decoding thread, once: what it writes before settling is seen by whoever sees the state.
  void publish(PcmPtr pcm) {
    pcm_ = std::move(pcm);
    settle(State::Ready);
  }
  void fail(std::string error) {
    error_ = std::move(error);
    settle(State::Failed);
  }

  // Blocks until settled (tools and tests; never the media thread).
  void wait() const { state_.wait(State::Loading, std::memory_order_acquire); }

 private:
  void settle(State state) {
    state_.store(state, std::memory_order_release);
    state_.notify_all();
  }

  std::atomic<State> state_{State::Loading};
  PcmPtr pcm_;
  std::string error_;
};

}  // namespace board
