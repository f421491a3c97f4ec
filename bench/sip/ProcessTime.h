// SPDX-License-Identifier: BSD-3-Clause
// A process's CPU and resident memory as /proc shows them to anyone who may read it: the whole
// process (its ended threads too) from /proc/PID/stat, each thread from /proc/PID/task/*/stat
// with the name it gave itself, VmRSS from /proc/PID/status. The same reading serves the bench's
// own board (its threads within the bench's process) and the real program.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace bench {

struct ThreadTime {
  pid_t tid = 0;
  std::string name;
  double cpu_s = 0;  // user and system
  long sleeps = 0;   // voluntary switches: each a wait that ended in a wake-up
};

struct ProcessTime {
  double process_s = 0;  // the whole process, ended threads included
  std::vector<ThreadTime> threads;
};

ProcessTime processTime(pid_t pid);
// VmRSS in KiB, 0 when the process is gone.
long residentKib(pid_t pid);

// One line of each thread name's CPU over a window, in ms per call-second.
struct ThreadShare {
  std::string name;
  int threads = 0;
  double perCallSecond_ms = 0;
  double wakes_per_s = 0;
};
// The threads named as `keep` says (all when it is empty), grouped by name, busiest first; a
// thread that started or ended within the window counts what it ran within it.
std::vector<ThreadShare> threadShares(const ProcessTime& before, const ProcessTime& after, double window_s, int calls,
                                      const std::string& keep = {});

}  // namespace bench
