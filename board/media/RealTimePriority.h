// SPDX-License-Identifier: BSD-3-Clause
// Real-time scheduling for the thread that sends every port's frame each 20 ms: under load a
// frame then waits for no other thread of normal priority, so frames leave on time. Only where
// the system allows it (root, CAP_SYS_NICE, or an RLIMIT_RTPRIO such as the audio group's);
// elsewhere the thread keeps its normal priority and nothing else changes.
#pragma once

namespace board::media {

inline constexpr int kMediaRealTimePriority = 20;  // SCHED_FIFO, well below the kernel's own

// On the calling thread; true when it now runs SCHED_FIFO.
bool tryRealTimePriority(int priority = kMediaRealTimePriority);

}  // namespace board::media
