// SPDX-License-Identifier: BSD-3-Clause
// Waiting in a test for something the product reports (a ring, a key, a play's end): the
// condition is polled until it holds; the timeout only keeps a broken build from hanging.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace testsupport {

inline constexpr std::chrono::milliseconds kEventTimeout{10000};

// True once `condition` holds; false when `timeout` passed first.
inline bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout = kEventTimeout) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace testsupport
