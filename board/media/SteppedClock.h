// SPDX-License-Identifier: BSD-3-Clause
// A clock for tests: frames run only when step() grants them, so every run is deterministic.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "media/Clock.h"

namespace board::media {

class SteppedClock final : public Clock {
 public:
  // How long step() waits for the engine before giving up (a test fails, it does not hang).
  explicit SteppedClock(std::chrono::milliseconds patience = std::chrono::seconds(5));

  void start() override;
  bool waitNextFrame() override;
  void stop() override;

  // Lets exactly `frames` frames run and returns once all of them are processed, i.e. the
  // engine waits for the next tick again; false when that did not happen in time or the
  // clock was stopped meanwhile.
  [[nodiscard]] bool step(int frames = 1);
  std::uint64_t framesRun() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::chrono::milliseconds patience_;
  std::uint64_t granted_ = 0;
  std::uint64_t begun_ = 0;
  bool waiting_ = false;
  bool stopped_ = false;
};

}  // namespace board::media
