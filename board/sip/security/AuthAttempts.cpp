// SPDX-License-Identifier: BSD-3-Clause
#include "sip/security/AuthAttempts.h"

#include <algorithm>

namespace board::sip {

AuthAttempts::Gate AuthAttempts::gate(const std::string& source, std::int64_t now_s) {
  const auto found = sources_.find(source);
  if (found == sources_.end()) return Gate::Check;
  Source& s = found->second;
  if (now_s < s.lockedUntil_s) {
    ++s.refused;
    return Gate::Locked;
  }
  if (s.lockedUntil_s == 0 && now_s - s.lastFailure_s >= kForget_s) {
    sources_.erase(found);
    return Gate::Check;
  }
  if (s.failures >= kFreeFailures && now_s - s.lastChecked_s < kSlowInterval_s) return Gate::Slowed;
  s.lastChecked_s = now_s;
  return Gate::Check;
}

bool AuthAttempts::failed(const std::string& source, std::int64_t now_s) {
  if (!sources_.count(source) && sources_.size() >= kMostSources) {
    // Room for the new one: the source whose last failure is oldest goes, a locked one last.
    const auto quietest = std::min_element(sources_.begin(), sources_.end(), [](const auto& a, const auto& b) {
      return std::pair(a.second.lockedUntil_s, a.second.lastFailure_s) <
             std::pair(b.second.lockedUntil_s, b.second.lastFailure_s);
    });
    sources_.erase(quietest);
  }
  Source& s = sources_[source];
  ++s.failures;
  s.lastFailure_s = now_s;
  s.lastChecked_s = now_s;
  if (s.failures != kLockFailures) return false;
  s.lockedUntil_s = now_s + kLock_s;
  return true;
}

std::vector<AuthAttempts::EndedLock> AuthAttempts::endedLocks(std::int64_t now_s) {
  std::vector<EndedLock> ended;
  for (auto it = sources_.begin(); it != sources_.end();) {
    if (it->second.lockedUntil_s != 0 && now_s >= it->second.lockedUntil_s) {
      ended.push_back({it->first, it->second.refused});
      it = sources_.erase(it);  // a fresh start: a few more tries, then locked again
    } else {
      ++it;
    }
  }
  return ended;
}

}  // namespace board::sip
