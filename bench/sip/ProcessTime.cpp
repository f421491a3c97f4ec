// SPDX-License-Identifier: BSD-3-Clause
#include "ProcessTime.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace bench {
namespace {

std::string proc(pid_t pid) { return "/proc/" + std::to_string(pid); }

// utime and stime (fields 14 and 15) of a stat line, in seconds; -1 when it cannot be read.
double statCpu_s(const std::string& path) {
  std::ifstream stat(path);
  const std::string text((std::istreambuf_iterator<char>(stat)), {});
  const auto close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stol(field);
    if (i == 15) stime = std::stol(field);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

long voluntarySwitches(const std::filesystem::path& status) {
  std::ifstream in(status);
  for (std::string line; std::getline(in, line);)
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stol(line.substr(24));
  return 0;
}

}  // namespace

ProcessTime processTime(pid_t pid) {
  ProcessTime t;
  t.process_s = std::max(0.0, statCpu_s(proc(pid) + "/stat"));
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(proc(pid) + "/task", error)) {
    ThreadTime thread;
    thread.tid = static_cast<pid_t>(std::stoi(entry.path().filename().string()));
    std::ifstream comm(entry.path() / "comm");
    std::getline(comm, thread.name);
    thread.cpu_s = statCpu_s(entry.path() / "stat");
    thread.sleeps = voluntarySwitches(entry.path() / "status");
    if (thread.cpu_s >= 0) t.threads.push_back(thread);  // one that ended meanwhile is in process_s
  }
  return t;
}

long residentKib(pid_t pid) {
  std::ifstream status(proc(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

std::vector<ThreadShare> threadShares(const ProcessTime& before, const ProcessTime& after, double window_s, int calls,
                                      const std::string& keep) {
  std::map<pid_t, ThreadTime> at_start;
  for (const auto& t : before.threads) at_start[t.tid] = t;
  const double callSeconds = window_s * calls;
  std::map<std::string, ThreadShare> byName;
  for (const auto& t : after.threads) {
    if (!keep.empty() && t.name.rfind(keep, 0) != 0) continue;
    auto& share = byName[t.name];
    share.name = t.name;
    ++share.threads;
    const auto started = at_start.find(t.tid);
    const ThreadTime from = started == at_start.end() ? ThreadTime{} : started->second;
    share.perCallSecond_ms += 1000.0 * (t.cpu_s - from.cpu_s) / callSeconds;
    share.wakes_per_s += static_cast<double>(t.sleeps - from.sleeps) / window_s;
  }
  std::vector<ThreadShare> shares;
  for (auto& [name, share] : byName) shares.push_back(share);
  std::sort(shares.begin(), shares.end(),
            [](const ThreadShare& a, const ThreadShare& b) { return a.perCallSecond_ms > b.perCallSecond_ms; });
  return shares;
}

}  // namespace bench
