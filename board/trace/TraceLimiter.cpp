// SPDX-License-Identifier: BSD-3-Clause
#include "trace/TraceLimiter.h"

namespace board::trace {

namespace {
// A window belongs to one kind and source and starts at that pair's first line, not on a clock
// second. admit counts in it what passed and what was left out, and due removes the windows that
// are over and words their summaries.
constexpr auto kWindow = std::chrono::seconds(1);
}

std::string TraceLimiter::summary(const std::pair<std::string, std::string>& key, std::uint64_t left) {
  return "(mais " + std::to_string(left) + (left == 1 ? " linha" : " linhas") + " de \"" + key.first + "\" de " +
         key.second + " omitida" + (left == 1 ? "" : "s") + " em 1 s)";
}

bool TraceLimiter::admit(std::string_view kind, std::string_view source, Clock::time_point now) {
  std::pair<std::string, std::string> key{std::string(kind), std::string(source)};
  auto found = windows_.find(key);
  if (found == windows_.end()) {
    if (windows_.size() >= kSources) {
      (void)due(now);  // forget the windows that are over first
      if (windows_.size() >= kSources) key.second = kOtherSources;
    }
    // A key moved to the shared source may already have a window; try_emplace then returns that
    // one with its counts intact.
    found = windows_.try_emplace(std::move(key), Window{now}).first;
  }
  auto& w = found->second;
  if (now - w.start >= kWindow) {
    // The window restarts in place, so its summary waits in pending_ for the next due.
    if (w.left) pending_.push_back(summary(found->first, w.left));
    w = Window{now};
  }
  if (w.passed < kLines_per_s) {
    ++w.passed;
    return true;
  }
  ++w.left;
  return false;
}

std::vector<std::string> TraceLimiter::due(Clock::time_point now) {
  std::vector<std::string> out = std::move(pending_);
  pending_.clear();
  for (auto it = windows_.begin(); it != windows_.end();) {
    if (now - it->second.start < kWindow) {
      ++it;
      continue;
    }
    if (it->second.left) out.push_back(summary(it->first, it->second.left));
    it = windows_.erase(it);
  }
  return out;
}

}  // namespace board::trace
