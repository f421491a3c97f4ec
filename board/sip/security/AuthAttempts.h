// SPDX-License-Identifier: BSD-3-Clause
// Wrong digest answers counted per source address, so that passwords cannot be guessed at the
// rate the network carries: past kFreeFailures a source's answers are checked at most one every
// kSlowInterval_s (the others refused unchecked), and at kLockFailures it is refused outright for
// kLock_s. Only failures make an entry, and the table is bounded: a flood from many sources
// pushes out the quietest. SIP thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace board::sip {

class AuthAttempts {
 public:
  static constexpr int kFreeFailures = 3;
  static constexpr int kSlowInterval_s = 2;
  static constexpr int kLockFailures = 10;
  static constexpr int kLock_s = 300;
  static constexpr int kForget_s = 600;  // failures this old are forgiven
  static constexpr std::size_t kMostSources = 4096;

  enum class Gate { Check, Slowed, Locked };

  // Whether an answer from `source` is checked now.
  Gate gate(const std::string& source, std::int64_t now_s);
  // A wrong answer from `source`; true when this one locked it.
  bool failed(const std::string& source, std::int64_t now_s);
  void passed(const std::string& source) { sources_.erase(source); }

  struct EndedLock {
    std::string source;
    std::uint64_t refused = 0;  // answers refused unchecked while it was locked
  };
  // The locks that have run out, each once.
  std::vector<EndedLock> endedLocks(std::int64_t now_s);

 private:
  struct Source {
    int failures = 0;
    std::int64_t lastFailure_s = 0;
    std::int64_t lastChecked_s = 0;
    std::int64_t lockedUntil_s = 0;
    std::uint64_t refused = 0;
  };

  std::unordered_map<std::string, Source> sources_;
};

}  // namespace board::sip
