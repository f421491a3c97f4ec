// SPDX-License-Identifier: BSD-3-Clause
#include "CpuModeSampler.h"

#include <linux/perf_event.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace bench {

namespace {
constexpr std::uint64_t kEvery_ns = 250'000;
constexpr std::size_t kRingPages = 16;  // 64 KiB: 8000 samples between two drains

std::size_t pageSize() { return static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)); }
std::size_t mappedBytes() { return (kRingPages + 1) * pageSize(); }
}  // namespace

CpuModeSampler::CpuModeSampler(const std::vector<pid_t>& tids) {
  for (pid_t tid : tids) {
    perf_event_attr attr{};
    attr.size = sizeof attr;
    attr.type = PERF_TYPE_SOFTWARE;
    attr.config = PERF_COUNT_SW_CPU_CLOCK;
    attr.sample_period = kEvery_ns;
    attr.sample_type = 0;  // the record's header says where the thread was
    attr.exclude_hv = 1;
    const int fd = static_cast<int>(::syscall(SYS_perf_event_open, &attr, tid, -1, -1, PERF_FLAG_FD_CLOEXEC));
    if (fd < 0) continue;
    void* ring = ::mmap(nullptr, mappedBytes(), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (ring == MAP_FAILED) {
      ::close(fd);
      continue;
    }
    threads_.push_back({fd, ring});
  }
  // A thread missed would leave its share out: all of them or none.
  if (threads_.size() != tids.size()) {
    for (auto& t : threads_) {
      ::munmap(t.ring, mappedBytes());
      ::close(t.fd);
    }
    threads_.clear();
  }
}

CpuModeSampler::~CpuModeSampler() {
  for (auto& t : threads_) {
    ::munmap(t.ring, mappedBytes());
    ::close(t.fd);
  }
}

void CpuModeSampler::drain() {
  const std::size_t page = pageSize();
  const std::size_t dataBytes = kRingPages * page;
  for (auto& t : threads_) {
    auto* meta = static_cast<perf_event_mmap_page*>(t.ring);
    auto* data = static_cast<unsigned char*>(t.ring) + page;
    const std::uint64_t head = __atomic_load_n(&meta->data_head, __ATOMIC_ACQUIRE);
    std::uint64_t tail = meta->data_tail;
    while (tail < head) {
      perf_event_header header{};
      // A record may wrap round the ring's end: copied out byte by byte where it does.
      for (std::size_t i = 0; i < sizeof header; ++i)
        reinterpret_cast<unsigned char*>(&header)[i] = data[(tail + i) % dataBytes];
      if (header.size == 0) break;
      if (header.type == PERF_RECORD_SAMPLE) {
        const auto mode = header.misc & PERF_RECORD_MISC_CPUMODE_MASK;
        if (mode == PERF_RECORD_MISC_KERNEL) ++kernel_;
        if (mode == PERF_RECORD_MISC_USER) ++user_;
      } else if (header.type == PERF_RECORD_LOST) {
        std::uint64_t fields[2] = {};  // id, lost
        for (std::size_t i = 0; i < sizeof fields; ++i)
          reinterpret_cast<unsigned char*>(fields)[i] = data[(tail + sizeof header + i) % dataBytes];
        lost_ += fields[1];
      }
      tail += header.size;
    }
    __atomic_store_n(&meta->data_tail, tail, __ATOMIC_RELEASE);
  }
}

double CpuModeSampler::kernelShare() const {
  if (samples() == 0) return -1;
  return static_cast<double>(kernel_) / static_cast<double>(samples());
}

}  // namespace bench
