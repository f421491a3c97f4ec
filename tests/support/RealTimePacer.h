// SPDX-License-Identifier: BSD-3-Clause
// Real time for a test whose peer keeps it (a softphone, sipp, a telephone tool, a stepped board
// clock that must keep up with them): `tick` runs once a period on a thread of its own. Tick k is
// due at the start plus k periods, so one that runs late does not push the rest back.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace testsupport {

class RealTimePacer {
 public:
  // Ticks until `tick` returns false or the pacer is stopped.
  RealTimePacer(std::chrono::milliseconds period, std::function<bool()> tick);
  ~RealTimePacer() { stop(); }
  RealTimePacer(const RealTimePacer&) = delete;
  RealTimePacer& operator=(const RealTimePacer&) = delete;

  // Ends the ticks, after the one in progress.
  void stop();
  // False once `tick` returned false or stop() was called.
  bool running() const { return running_.load(); }
  long ticks() const { return ticks_.load(); }

 private:
  void run(std::chrono::milliseconds period);

  std::function<bool()> tick_;
  std::atomic<bool> running_{true};
  std::atomic<long> ticks_{0};
  std::mutex mutex_;
  std::condition_variable stopped_;
  std::thread thread_;
};

}  // namespace testsupport
