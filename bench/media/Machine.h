// SPDX-License-Identifier: BSD-3-Clause
// What a benchmark on a shared machine needs to know and control: which CPUs it may use and
// how busy they are, pinning threads (the board's media thread found by its name), and how much
// memory the process holds.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

std::vector<int> allowedCpus();
// The CPU of `allowed` that was idlest over a short look.
int idlestCpu(const std::vector<int>& allowed);
// The `count` CPUs of `allowed` that were idlest over a short look, idlest first.
std::vector<int> idlestCpus(const std::vector<int>& allowed, std::size_t count);
// tid 0: the calling thread (and the threads it starts from now on).
bool pinThread(pid_t tid, const std::vector<int>& cpus);
// The process's thread of that name (as pthread_setname_np sets it).
std::optional<pid_t> threadNamed(std::string_view name);
std::vector<pid_t> threadsNamed(std::string_view name);

// What took threads off their CPU or stalled them, summed over them (kernel's counts so far).
struct ThreadCounters {
  std::int64_t involuntarySwitches = 0;  // preempted
  std::int64_t voluntarySwitches = 0;    // slept or blocked
  std::int64_t minorFaults = 0, majorFaults = 0;
  std::int64_t runQueueWait_ns = 0;  // runnable but not running

  ThreadCounters since(const ThreadCounters& before) const {
    return {involuntarySwitches - before.involuntarySwitches, voluntarySwitches - before.voluntarySwitches,
            minorFaults - before.minorFaults, majorFaults - before.majorFaults,
            runQueueWait_ns - before.runQueueWait_ns};
  }
};
ThreadCounters threadCounters(const std::vector<pid_t>& tids);

// Time the hypervisor kept these (virtual) CPUs from running anything, so far; 10 ms steps.
std::int64_t steal_ms(const std::vector<int>& cpus);

// Busy share of every CPU between two looks at /proc/stat, 0..1.
class CpuLoad {
 public:
  CpuLoad();
  double busySinceStart() const;

 private:
  std::int64_t busy_ = 0;
  std::int64_t total_ = 0;
};
std::string loadAverage();

// Bytes the allocator has handed out and not had back (small and mmap'd blocks).
std::size_t heapInUse_bytes();
std::size_t resident_bytes();

}  // namespace bench
