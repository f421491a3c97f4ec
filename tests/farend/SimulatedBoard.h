// SPDX-License-Identifier: BSD-3-Clause
// Just enough of a board behind FakeFarEndLines for the telephone tool: it answers a ringing
// line after a few frames, and while connected takes the caller's audio into a DTMF receiver
// every 20 ms and says a counting pattern back. A caller hanging up idles the line.
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

#include "FakeFarEndLines.h"
#include "dtmf/DtmfDetector.h"

namespace board::farend::testing {

class SimulatedBoard {
 public:
  static constexpr int kPort = 1;

  SimulatedBoard(FakeFarEndLines& lines, bool answers) : lines_(lines), answers_(answers) {
    thread_ = std::thread([this] { run(); });
  }
  ~SimulatedBoard() {
    stop_ = true;
    thread_.join();
  }
  SimulatedBoard(const SimulatedBoard&) = delete;
  SimulatedBoard& operator=(const SimulatedBoard&) = delete;

  std::string digits() const {
    std::lock_guard lock(mutex_);
    return digits_;
  }
  int ringFrames() const { return ringFrames_; }

 private:
  void run() {
    farend::FarEndLink& link = lines_.at(kPort);
    dtmf::DtmfDetector detector;
    Pcm in(kFrame_samples);
    Pcm out(kFrame_samples);
    Sample count = 0;
    auto next = std::chrono::steady_clock::now();
    while (!stop_) {
      next += std::chrono::milliseconds(kFrame_ms);
      std::this_thread::sleep_until(next);
      const auto view = link.view();
      if (view == farend::LineView::Connected) {
        if (!link.callerPresent()) {
          link.setView(farend::LineView::Idle);
          continue;
        }
        const std::size_t got = link.takeFromCaller(in);
        std::fill(in.begin() + static_cast<std::ptrdiff_t>(got), in.end(), Sample{0});
        for (const auto& digit : detector.process(in)) {
          std::lock_guard lock(mutex_);
          digits_ += digit.symbol;
        }
        for (auto& sample : out) sample = count++;
        link.sendFrame(out);
      } else if (link.ringSignal()) {
        link.setView(farend::LineView::Ringing);
        if (++ringFrames_ >= 5 && answers_) link.setView(farend::LineView::Connected);
      } else if (view == farend::LineView::Ringing && !link.callerPresent()) {
        link.setView(farend::LineView::Idle);
      }
    }
  }

  FakeFarEndLines& lines_;
  const bool answers_;
  std::atomic<bool> stop_{false};
  std::atomic<int> ringFrames_{0};
  mutable std::mutex mutex_;
  std::string digits_;
  std::thread thread_;
};

}  // namespace board::farend::testing
