// SPDX-License-Identifier: BSD-3-Clause
#include "CallsReport.h"

#include <sched.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>

namespace bench {

double CallsFigures::perCallResident_kib() const {
  if (idleResident_kib < 0 || callsResident_kib < 0 || answered == 0) return -1;
  return static_cast<double>(callsResident_kib - idleResident_kib) / answered;
}

void measureFloors(int calls, const std::vector<int>& boardCores, int mediaThreads, const std::vector<int>& callerCores,
                   CallsFigures& figures) {
  const FloorCores cores{
      .board = boardCores, .senders = mediaThreads, .groups = 1, .farEnd = callerCores, .restore = callerCores};
  figures.floor = kernelFloor(calls, FloorShape::FarEndElsewhere, cores);
  FloorCores spread = cores;
  spread.groups = kSpreadGroups;
  figures.spreadFloor = kernelFloor(calls, FloorShape::FarEndElsewhere, spread);
  figures.eachCallFloor = kernelFloor(calls, FloorShape::FarEndEachCall, cores);
  const FloorCores oneCore{
      .board = {boardCores.front()}, .senders = 1, .groups = 1, .farEnd = {}, .restore = callerCores};
  figures.sameCoreFloor_ms = kernelFloor(calls, FloorShape::SameCore, oneCore).cpuPerCallSecond_ms;
  figures.drainedFloor_ms = kernelFloor(calls, FloorShape::SameCoreDrained, oneCore).cpuPerCallSecond_ms;
  figures.syscall_ns = syscall_ns(boardCores.front(), callerCores);
}

void printLegend(const std::string& board) {
  std::printf(
      "board: %s.\n"
      "CPU in ms per call-second: user and system time over the seconds every call talks and presses its keys,\n"
      "divided by calls x seconds. floor: the kernel's for the same packets, one send and one recv each on connected\n"
      "sockets, the far end on the callers' CPUs, each of its threads sending its 25 calls' packets at once (1 core:\n"
      "the far end on the board's first core too; drained: that, reading until EAGAIN); x: board / floor; syscall:\n"
      "one bare system call. int: |send interval - 20 ms|; late: a frame's lateness on its call's 20 ms grid through\n"
      "its earliest frame; both by the kernel's receive stamps at the callers' sockets. cal: the interval as the\n"
      "callers' threads took the packets (their own scheduling in it). wakes/s: how often a thread slept and woke.\n",
      board.c_str());
}

void printHeader() {
  std::printf("%6s %8s %8s %8s %5s %8s %8s %8s | %8s %8s %8s %8s | %8s %8s %8s | %8s %8s | %7s %5s %6s\n", "calls",
              "answered", "board", "floor", "x", "1 core", "drained", "syscall", "int p50", "int p99", "p99.9", "max",
              "late p99", "p99.9", "max", "cal p99", "p99.9", "stamped", "keys", "media");
  std::printf("%6s %8s %8s %8s %5s %8s %8s %8s | %8s %8s %8s %8s | %8s %8s %8s | %8s %8s | %7s %5s %6s\n", "", "",
              "(ms)", "(ms)", "", "(ms)", "(ms)", "(ns)", "(ms)", "(ms)", "(ms)", "(ms)", "(ms)", "(ms)", "(ms)",
              "(ms)", "(ms)", "", "lost", "");
}

void printRow(const CallsFigures& r) {
  const auto& t = r.timings;
  const double ratio = r.floor.cpuPerCallSecond_ms > 0 ? r.cpuPerCallSecond_ms / r.floor.cpuPerCallSecond_ms : 0;
  std::printf(
      "%6d %8d %8.3f %8.3f %5.2f %8.3f %8.3f %8.0f | %8.2f %8.2f %8.2f %8.2f | %8.2f %8.2f %8.2f | %8.2f %8.2f | "
      "%6.1f%% %5d %6s\n",
      r.calls, r.answered, r.cpuPerCallSecond_ms, r.floor.cpuPerCallSecond_ms, ratio, r.sameCoreFloor_ms,
      r.drainedFloor_ms, r.syscall_ns, t.interval.p50_ms, t.interval.p99_ms, t.interval.p999_ms, t.interval.max_ms,
      t.late.p99_ms, t.late.p999_ms, t.late.max_ms, t.callerInterval.p99_ms, t.callerInterval.p999_ms,
      100.0 * t.stamped, r.keysLost,
      (std::to_string(r.realTimeMediaThreads) + "/" + std::to_string(r.mediaThreads) + " fifo").c_str());
}

void printDetails(const CallsFigures& r) {
  std::string threads;
  for (const auto& share : r.threads) {
    char one[128];
    std::string besides;
    if (share.threads > 1) besides = std::to_string(share.threads) + " threads";
    if (share.wakes_per_s >= 1)
      besides += (besides.empty() ? "" : ", ") + std::to_string(static_cast<long>(share.wakes_per_s)) + " wakes/s";
    std::snprintf(one, sizeof one, "%s%s %.3f%s", threads.empty() ? "" : ", ", share.name.c_str(),
                  share.perCallSecond_ms, besides.empty() ? "" : (" (" + besides + ")").c_str());
    threads += one;
  }
  std::printf("%6s each thread (ms per call-second): %s\n", "", threads.c_str());
  std::printf("%6s %d calls rang and were answered in %.1f s\n", "", r.answered, r.answering_s);
  if (r.perCallResident_kib() >= 0)
    std::printf(
        "%6s resident memory: %ld KiB with the ports idle, %ld KiB at most while the calls talked: "
        "%.1f KiB a call\n",
        "", r.idleResident_kib, r.callsResident_kib, r.perCallResident_kib());
  std::printf(
      "%6s the floor: its receiver woke %.0f times a second; its senders, one a media thread: last send after the "
      "tick (ms) p50 %.3f p99 %.3f p99.9 %.3f; their calls in %d groups a tick, each at its own slot: a group's "
      "last send after its slot p50 %.3f p99 %.3f p99.9 %.3f\n",
      "", r.floor.receiverWakes_per_s, r.floor.sendsP50_ms, r.floor.sendsP99_ms, r.floor.sendsP999_ms, kSpreadGroups,
      r.spreadFloor.sendsP50_ms, r.spreadFloor.sendsP99_ms, r.spreadFloor.sendsP999_ms);
  std::printf(
      "%6s the floor with its far end sending each call at a moment of its own in the tick, as calls that "
      "keep their own timers do: %.3f ms per call-second, its receiver woke %.0f times a second\n",
      "", r.eachCallFloor.cpuPerCallSecond_ms, r.eachCallFloor.receiverWakes_per_s);
}

std::vector<int> parseCpuList(const std::string& text) {
  std::vector<int> cpus;
  std::istringstream in(text);
  std::string part;
  while (std::getline(in, part, ',')) {
    int first = -1, last = -1;
    char dash = 0;
    std::istringstream range(part);
    if (!(range >> first) || first < 0) return {};
    if (range >> dash) {
      if (dash != '-' || !(range >> last) || last < first) return {};
    } else {
      last = first;
    }
    for (int cpu = first; cpu <= last; ++cpu) cpus.push_back(cpu);
  }
  return cpus;
}

bool allowedCpus(const std::vector<int>& cpus) {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return false;
  return std::all_of(cpus.begin(), cpus.end(), [&](int cpu) { return cpu < CPU_SETSIZE && CPU_ISSET(cpu, &set); });
}

std::string cpuList(const std::vector<int>& cpus) {
  std::string text;
  for (int cpu : cpus) text += (text.empty() ? "" : ",") + std::to_string(cpu);
  return text;
}

std::string uptimeLine() {
  std::ifstream in("/proc/loadavg");
  double one = 0, five = 0, fifteen = 0;
  in >> one >> five >> fifteen;
  const std::time_t now = std::time(nullptr);
  char when[32];
  std::strftime(when, sizeof when, "%H:%M:%S UTC", std::gmtime(&now));
  char line[128];
  std::snprintf(line, sizeof line, "%s, load average: %.2f, %.2f, %.2f", when, one, five, fifteen);
  return line;
}

}  // namespace bench
