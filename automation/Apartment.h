// SPDX-License-Identifier: BSD-3-Clause
// The thread a host has entered for automation objects: objects created on it deliver their
// events through the host's thread interface, as an apartment does.
#pragma once

#include "HostThread.h"

namespace automation {

class Apartment {
 public:
  // Enters the calling thread with the host's interface; leaves on destruction.
  explicit Apartment(IHostThread& host);
  ~Apartment();
  Apartment(const Apartment&) = delete;
  Apartment& operator=(const Apartment&) = delete;

  // The calling thread's host; throws AutomationError when the thread entered none.
  static IHostThread& current();

 private:
  IHostThread* previous_;
};

}  // namespace automation
