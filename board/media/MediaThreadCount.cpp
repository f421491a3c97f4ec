// SPDX-License-Identifier: BSD-3-Clause
#include "media/MediaThreadCount.h"

#include <sched.h>

#include <algorithm>

namespace board::media {

// Sizes the thread pool from the port count, capped by the process's CPU affinity; if the mask
// cannot be read, one CPU is assumed.
int usableCpuCount() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) return 1;
  return std::max(1, CPU_COUNT(&allowed));
}

int defaultMediaThreads(int portCount) {
  // Rounds up: 500 ports want 1 thread, 501 want 2, and zero or fewer count as one port.
  const int wanted = (std::max(portCount, 1) + kPortsPerMediaThread - 1) / kPortsPerMediaThread;
  return std::clamp(wanted, 1, usableCpuCount());
}

}  // namespace board::media
