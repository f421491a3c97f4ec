// SPDX-License-Identifier: BSD-3-Clause
// The host's own thread (a GUI's event loop): objects hand it work, such as event delivery,
// so that they never call the host's toolkit themselves.
#pragma once

#include <functional>

namespace automation {

class IHostThread {
 public:
  virtual ~IHostThread() = default;
  // Callable from any thread; tasks run on the host's thread, in the order posted.
  virtual void post(std::function<void()> task) = 0;
};

}  // namespace automation
