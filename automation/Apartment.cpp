// SPDX-License-Identifier: BSD-3-Clause
#include "Apartment.h"

#include "AutomationError.h"

namespace automation {

namespace {
// One value per thread: a host entered on one thread is not seen from another.
thread_local IHostThread* tCurrent = nullptr;
}

// Remembers the host that was current, so apartments nest: enter A, then B, and the end of B makes
// A current again. They must end in reverse order, on the thread that entered them.
Apartment::Apartment(IHostThread& host) : previous_(tCurrent) { tCurrent = &host; }

Apartment::~Apartment() { tCurrent = previous_; }

IHostThread& Apartment::current() {
  if (!tCurrent) throw AutomationError("Automação não inicializada nesta thread");
  return *tCurrent;
}

}  // namespace automation
