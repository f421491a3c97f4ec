// SPDX-License-Identifier: BSD-3-Clause
// Keeps the engine's events in the order they came.
#pragma once

#include <cstdint>
#include <mutex>
#include <ostream>
#include <utility>
#include <vector>

#include "media/EngineListener.h"

namespace board::media::testing {

// Turns each engine callback into a comparable value and stores it under a mutex, so a test can
// read the list while the engine's threads add to it. The two helper functions build both the
// recorded events and the ones a test expects, which keeps the unused fields alike on both sides.
struct EngineEvent {
  enum class Kind { Digit, PlayFinished } kind;
  int port;
  int value = 0;
  std::uint64_t playId = 0;
  PlayEnd how = PlayEnd::Completed;

  // Compares every field, including those a kind does not use; hand-built events must leave those
  // at their defaults.
  bool operator==(const EngineEvent&) const = default;
};

inline EngineEvent digitEvent(int port, int value) { return {EngineEvent::Kind::Digit, port, value}; }
inline EngineEvent finishedEvent(int port, std::uint64_t id, PlayEnd how) {
  return {EngineEvent::Kind::PlayFinished, port, 0, id, how};
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the event's namespace.
inline void PrintTo(const EngineEvent& e, std::ostream* os) {
  // Indexed by the numeric value of PlayEnd: the order must follow its enumerators.
  static constexpr const char* kEnds[] = {"Completed", "Terminated", "Replaced", "Stopped", "Failed"};
  if (e.kind == EngineEvent::Kind::Digit)
    *os << "digit(port " << e.port << ", " << e.value << ")";
  else
    *os << "finished(port " << e.port << ", id " << e.playId << ", " << kEnds[static_cast<int>(e.how)] << ")";
}

class RecordingListener final : public EngineListener {
 public:
  void onDigit(int port, int value) override {
    std::lock_guard lock(mutex_);
    events_.push_back(digitEvent(port, value));
  }
  void onPlayFinished(int port, std::uint64_t playId, PlayEnd how) override {
    std::lock_guard lock(mutex_);
    events_.push_back(finishedEvent(port, playId, how));
  }

  std::vector<EngineEvent> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  // Events since the last call.
  std::vector<EngineEvent> takeEvents() {
    std::lock_guard lock(mutex_);
    // Takes and empties the list under one lock, so no event is lost or returned twice.
    return std::exchange(events_, {});
  }

 private:
  mutable std::mutex mutex_;
  std::vector<EngineEvent> events_;
};

}  // namespace board::media::testing
