// SPDX-License-Identifier: BSD-3-Clause
// The host's own thread (a GUI's event loop): objects hand it work, such as event delivery,
// so that they never call the host's toolkit themselves.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace automation {

class IHostThread {
 public:
  virtual ~IHostThread() = default;
  // Callable from any thread; tasks run on the host's thread, in the order posted.
  virtual void post(std::function<void()> task) = 0;
  // On the host's thread, while a call waits for something slow (a registrar's answer): runs
  // the host's own events for about `slice` (its timers, paints, a signal to quit; never the
  // user's input, which could call into what is waiting); false once the host is quitting. A
  // host without an event loop of its own just waits.
  virtual bool runEventsFor(std::chrono::milliseconds slice) {
    std::this_thread::sleep_for(slice);
    return true;
  }
};

}  // namespace automation
