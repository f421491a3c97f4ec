// SPDX-License-Identifier: BSD-3-Clause
// Where some threads spend their CPU, kernel or their own code, sampled on their own CPU clock
// (perf's cpu-clock, every 250 us of it): the kernel's user and system times come from its
// scheduler tick, which a thread that wakes on a timer of its own meets at biased moments, so
// their split says little for such threads. The sampling costs the threads time of their own
// (a timer interrupt a sample, dear in a virtual machine): their CPU is measured in runs that do
// not sample. Needs perf events for the process's own threads (root, or
// kernel.perf_event_paranoid at most 1).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <vector>

namespace bench {

class CpuModeSampler {
 public:
  explicit CpuModeSampler(const std::vector<pid_t>& tids);
  ~CpuModeSampler();
  CpuModeSampler(const CpuModeSampler&) = delete;
  CpuModeSampler& operator=(const CpuModeSampler&) = delete;

  bool sampling() const { return !threads_.empty(); }
  // Takes what the kernel has gathered so far; call it often enough that its buffers never fill.
  void drain();
  // The kernel's share of the samples so far (0..1); negative when none.
  double kernelShare() const;
  std::uint64_t samples() const { return kernel_ + user_; }
  std::uint64_t lost() const { return lost_; }

 private:
  struct Thread {
    int fd = -1;
    void* ring = nullptr;
  };
  std::vector<Thread> threads_;
  std::uint64_t kernel_ = 0, user_ = 0, lost_ = 0;
};

}  // namespace bench
