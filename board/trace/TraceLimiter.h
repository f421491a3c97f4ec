// SPDX-License-Identifier: BSD-3-Clause
// Keeps a flood from drowning the trace: lines of one kind from one source (a refusal to one
// address, the SIP stack's complaints about one peer) pass up to kLines_per_s a second; the rest
// of that second is counted and told in one summary line once the second is over. Not
// thread-safe: the trace holds it under its own lock.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace board::trace {

class TraceLimiter {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr int kLines_per_s = 10;
  // Past this many sources in one second, the newcomers share one count: a flood from forged
  // addresses cannot grow the table without bound.
  static constexpr std::size_t kSources = 256;
  static constexpr std::string_view kOtherSources = "outras origens";

  // Whether a line of `kind` from `source` may be written now; one that may not is counted.
  bool admit(std::string_view kind, std::string_view source, Clock::time_point now);
  // The summaries of the seconds that are over, to be written before anything else.
  std::vector<std::string> due(Clock::time_point now);

 private:
  struct Window {
    Clock::time_point start;
    int passed = 0;
    std::uint64_t left = 0;
  };
  static std::string summary(const std::pair<std::string, std::string>& key, std::uint64_t left);

  std::map<std::pair<std::string, std::string>, Window> windows_;
  std::vector<std::string> pending_;
};

}  // namespace board::trace
