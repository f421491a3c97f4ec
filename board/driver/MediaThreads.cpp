// SPDX-License-Identifier: BSD-3-Clause
#include "driver/MediaThreads.h"

#include <algorithm>

#include "media/MediaThreadCount.h"

namespace board::driver {

int mediaThreadsOf(const BoardConfig& config) {
  const int wanted = config.mediaThreads > 0 ? config.mediaThreads : media::defaultMediaThreads(config.portCount);
  // With 4 ports, 16 configured threads become 4. The inner max keeps the upper bound at 1 for
  // zero ports, since std::clamp is undefined when low exceeds high.
  return std::clamp(wanted, 1, std::max(1, config.portCount));
}

}  // namespace board::driver
