// SPDX-License-Identifier: BSD-3-Clause
#include "media/RealTimePriority.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>

namespace board::media {

bool tryRealTimePriority(int priority) {
  // An unprivileged process may go as high as its RLIMIT_RTPRIO, no higher.
  rlimit limit{};
  if (::getrlimit(RLIMIT_RTPRIO, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur > 0)
    priority = std::min(priority, static_cast<int>(limit.rlim_cur));
  sched_param param{};
  param.sched_priority = std::clamp(priority, sched_get_priority_min(SCHED_FIFO), sched_get_priority_max(SCHED_FIFO));
  return pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
}

}  // namespace board::media
