// SPDX-License-Identifier: BSD-3-Clause
#include "Machine.h"

#include <malloc.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>
#include <thread>
#include <utility>

namespace bench {

namespace {

// Reads CPU, thread and memory figures, largely from /proc, and sets which CPUs threads may run
// on. The CPU figures all come through readCpuTicks(), whose entry 0 sums all CPUs, with CPU n
// looked up at entry n + 1. The kernel's counts run from boot, so a load needs two readings:
// idlestCpus() takes both itself, half a second apart, while CpuLoad keeps the first from its
// construction and subtracts it later.
struct CpuTicks {
  std::int64_t busy = 0;
  std::int64_t total = 0;
  std::int64_t steal = 0;
};

// "cpu" first (all of them), then "cpu0", "cpu1", ...
std::vector<CpuTicks> readCpuTicks() {
  std::ifstream in("/proc/stat");
  std::vector<CpuTicks> ticks;
  std::string name;
  // The cpu lines come first in /proc/stat, so the first other name ends the loop.
  while (in >> name && name.rfind("cpu", 0) == 0) {
    std::int64_t user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0, softirq = 0, steal = 0;
    in >> user >> nice >> system >> idle >> iowait >> irq >> softirq >> steal;
    // Skips the guest columns, whose time the kernel already counts in user and nice.
    in.ignore(1024, '\n');
    // Stolen time counts as busy, since the CPU was not available to us; waiting for I/O counts as
    // idle.
    const std::int64_t busy = user + nice + system + irq + softirq + steal;
    ticks.push_back({busy, busy + idle + iowait, steal});
  }
  return ticks;
}

}  // namespace

std::vector<int> allowedCpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::vector<int> cpus;
  // On failure the list is empty, which idlestCpu() turns into -1 and pinThread() into false.
  if (sched_getaffinity(0, sizeof set, &set) != 0) return cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
  return cpus;
}

int idlestCpu(const std::vector<int>& allowed) {
  const auto idlest = idlestCpus(allowed, 1);
  return idlest.empty() ? -1 : idlest.front();
}

std::vector<int> idlestCpus(const std::vector<int>& allowed, std::size_t count) {
  const auto before = readCpuTicks();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const auto after = readCpuTicks();
  std::vector<std::pair<std::int64_t, int>> byBusy;
  for (int cpu : allowed) {
    const auto i = static_cast<std::size_t>(cpu) + 1;
    const bool known = i < before.size() && i < after.size();
    // A CPU without both readings sorts last, but is still returned if count reaches that far.
    byBusy.push_back({known ? after[i].busy - before[i].busy : std::numeric_limits<std::int64_t>::max(), cpu});
  }
  // Equal loads keep the order of allowed: CPUs 0, 1, 2 with 12, 3, 3 busy ticks and a count of 2
  // give 1, 2.
  std::stable_sort(byBusy.begin(), byBusy.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<int> cpus;
  for (std::size_t k = 0; k < byBusy.size() && k < count; ++k) cpus.push_back(byBusy[k].second);
  return cpus;
}

bool pinThread(pid_t tid, const std::vector<int>& cpus) {
  cpu_set_t set;
  CPU_ZERO(&set);
  for (int cpu : cpus) CPU_SET(cpu, &set);
  // An empty list returns false without asking the kernel.
  return !cpus.empty() && sched_setaffinity(tid, sizeof set, &set) == 0;
}

std::optional<pid_t> threadNamed(std::string_view name) {
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    std::ifstream in(task.path() / "comm");
    std::string comm;
    std::getline(in, comm);
    // The kernel keeps at most 15 characters of a thread's name, so a longer name never matches.
    if (comm == name) return static_cast<pid_t>(std::stol(task.path().filename().string()));
  }
  return std::nullopt;
}

std::vector<pid_t> threadsNamed(std::string_view name) {
  std::vector<pid_t> tids;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    std::ifstream in(task.path() / "comm");
    std::string comm;
    std::getline(in, comm);
    if (comm == name) tids.push_back(static_cast<pid_t>(std::stol(task.path().filename().string())));
  }
  return tids;
}

ThreadCounters threadCounters(const std::vector<pid_t>& tids) {
  ThreadCounters sum;
  for (pid_t tid : tids) {
    const std::string task = "/proc/self/task/" + std::to_string(tid);
    std::ifstream status(task + "/status");
    for (std::string line; std::getline(status, line);) {
      std::istringstream fields(line);
      std::string key;
      std::int64_t value = 0;
      // Lines whose value isn't a number leave it 0 and do no harm, as their keys match neither
      // test.
      fields >> key >> value;
      if (key == "voluntary_ctxt_switches:") sum.voluntarySwitches += value;
      if (key == "nonvoluntary_ctxt_switches:") sum.involuntarySwitches += value;
    }
    std::ifstream statFile(task + "/stat");
    const std::string stat((std::istreambuf_iterator<char>(statFile)), {});
    // The thread's name stands in parentheses and may hold spaces or a ')' itself, so fields are
    // counted from the last one. For "42 (a b) S 1", reading resumes at S, field 3.
    if (const auto close = stat.rfind(')'); close != std::string::npos) {
      std::istringstream fields(stat.substr(close + 2));
      std::string field;
      for (int i = 3; i <= 12 && fields >> field; ++i) {  // proc(5): minflt is field 10, majflt 12
        if (i == 10) sum.minorFaults += std::stoll(field);
        if (i == 12) sum.majorFaults += std::stoll(field);
      }
    }
    std::ifstream schedstat(task + "/schedstat");
    std::int64_t running_ns = 0, waiting_ns = 0;
    // A kernel without schedstat adds nothing here, so the wait then reads as 0.
    if (schedstat >> running_ns >> waiting_ns) sum.runQueueWait_ns += waiting_ns;
  }
  return sum;
}

std::int64_t steal_ms(const std::vector<int>& cpus) {
  const auto ticks = readCpuTicks();
  std::int64_t steal = 0;
  for (int cpu : cpus)
    if (static_cast<std::size_t>(cpu) + 1 < ticks.size()) steal += ticks[static_cast<std::size_t>(cpu) + 1].steal;
  // At 100 ticks a second, 7 ticks give 7 * 1000 / 100 = 70 ms; multiplying first keeps the
  // integer division from dropping part seconds.
  return steal * 1000 / ::sysconf(_SC_CLK_TCK);
}

CpuLoad::CpuLoad() {
  const auto ticks = readCpuTicks();
  if (!ticks.empty()) {
    busy_ = ticks.front().busy;
    total_ = ticks.front().total;
  }
}

double CpuLoad::busySinceStart() const {
  const auto ticks = readCpuTicks();
  // Two looks within the same tick show no time passed, which would divide by zero.
  if (ticks.empty() || ticks.front().total == total_) return 0;
  return static_cast<double>(ticks.front().busy - busy_) / static_cast<double>(ticks.front().total - total_);
}

std::string loadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string line;
  std::getline(in, line);
  return line;
}

std::size_t heapInUse_bytes() {
  // The fields of mallinfo2 are size_t, where the older mallinfo has int and wraps on large heaps.
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

std::size_t resident_bytes() {
  std::ifstream in("/proc/self/statm");
  std::size_t size = 0, resident = 0;
  in >> size >> resident;
  // statm counts pages: 1000 resident pages of 4096 bytes give 4,096,000.
  return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

}  // namespace bench
