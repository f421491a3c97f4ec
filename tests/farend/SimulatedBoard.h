// SPDX-License-Identifier: BSD-3-Clause
// Just enough of a board behind FakeFarEndLines for the telephone tool: it answers a ringing
// line after a few frames, and while connected takes the caller's audio into a DTMF receiver
// every 20 ms and says a counting pattern back. A caller hanging up idles the line.
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>

#include "../support/RealTimePacer.h"
#include "FakeFarEndLines.h"
#include "dtmf/DtmfDetector.h"

namespace board::farend::testing {

class SimulatedBoard {
 public:
  static constexpr int kPort = 1;

  SimulatedBoard(FakeFarEndLines& lines, bool answers) : lines_(lines), answers_(answers) {
    pacer_.emplace(std::chrono::milliseconds(kFrame_ms), [this] {
      frame();
      return true;
    });
  }
  ~SimulatedBoard() { pacer_.reset(); }
  SimulatedBoard(const SimulatedBoard&) = delete;
  SimulatedBoard& operator=(const SimulatedBoard&) = delete;

  std::string digits() const {
    std::lock_guard lock(mutex_);
    return digits_;
  }
  int ringFrames() const { return ringFrames_; }

 private:
  // One 20 ms frame of the board, on the pacer's thread.
  void frame() {
    farend::FarEndLink& link = lines_.at(kPort);
    const auto view = link.view();
    if (view == farend::LineView::Connected) {
      if (!link.callerPresent()) {
        link.setView(farend::LineView::Idle);
        return;
      }
      const std::size_t got = link.takeFromCaller(in_);
      std::fill(in_.begin() + static_cast<std::ptrdiff_t>(got), in_.end(), Sample{0});
      for (const auto& digit : detector_.process(in_)) {
        std::lock_guard lock(mutex_);
        digits_ += digit.symbol;
      }
      for (auto& sample : out_) sample = count_++;
      link.sendFrame(out_);
    } else if (link.ringSignal()) {
      link.setView(farend::LineView::Ringing);
      if (++ringFrames_ >= 5 && answers_) link.setView(farend::LineView::Connected);
    } else if (view == farend::LineView::Ringing && !link.callerPresent()) {
      link.setView(farend::LineView::Idle);
    }
  }

  FakeFarEndLines& lines_;
  const bool answers_;
  // The pacer's thread's own.
  dtmf::DtmfDetector detector_;
  Pcm in_ = Pcm(kFrame_samples);
  Pcm out_ = Pcm(kFrame_samples);
  Sample count_ = 0;
  std::atomic<int> ringFrames_{0};
  mutable std::mutex mutex_;
  std::string digits_;
  std::optional<testsupport::RealTimePacer> pacer_;  // last: it stops before the rest goes
};

}  // namespace board::farend::testing
