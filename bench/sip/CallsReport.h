// SPDX-License-Identifier: BSD-3-Clause
// The figures of N SIP calls against a board, printed alike by bench_sip_calls (the bench's own
// board, in its process) and bench_program_calls (the real program under Xvfb), so that one can
// be laid beside the other: the board's CPU per call-second (the program's whole process) and
// each thread's, its resident memory per call, the callers' timings and keys, and the kernel's
// per-packet floor for the same traffic measured in the same run (KernelFloor.h).
#pragma once

#include <string>
#include <vector>

#include "CallerSide.h"
#include "KernelFloor.h"
#include "ProcessTime.h"

namespace bench {

struct CallsFigures {
  int calls = 0;
  int answered = 0;
  double answering_s = 0;  // from the first INVITE to the last call up
  double cpuPerCallSecond_ms = 0;
  std::vector<ThreadShare> threads;
  // Resident memory: with the ports idle after the start, and the most while the calls talked;
  // per call, what the calls added to the idle board. Negative: not measured.
  long idleResident_kib = -1, callsResident_kib = -1;
  CallerTimings timings;
  int keysLost = 0;
  Floor floor;                  // one send and one recv a packet, the far end on the callers' cores
  Floor spreadFloor;            // the same, each sender's calls in groups spread over the tick
  Floor eachCallFloor;          // the far end sending each call at its own moment in the tick
  double sameCoreFloor_ms = 0;  // the far end on the board's core too
  double drainedFloor_ms = 0;   // and recv until EAGAIN
  double syscall_ns = 0;
  int mediaThreads = 0, realTimeMediaThreads = 0;  // how many of them got SCHED_FIFO

  double perCallResident_kib() const;
};

inline constexpr int kSpreadGroups = 20;  // a group a millisecond

// After the calls: the floors, the board's side on `boardCores` with a sender per media thread,
// the far end on `callerCores` (where the calling thread goes back to).
void measureFloors(int calls, const std::vector<int>& boardCores, int mediaThreads, const std::vector<int>& callerCores,
                   CallsFigures& figures);

void printLegend(const std::string& board);
void printHeader();
void printRow(const CallsFigures& figures);
// The lines under a row: each thread's share, the memory, where the floor's senders stood.
void printDetails(const CallsFigures& figures);

// "2-5,7" as {2, 3, 4, 5, 7}; empty when malformed.
std::vector<int> parseCpuList(const std::string& text);
// Whether this process may run on every one of them.
bool allowedCpus(const std::vector<int>& cpus);
std::string cpuList(const std::vector<int>& cpus);
// The load average and when, as `uptime` says them: the figures of a shared machine need it.
std::string uptimeLine();

}  // namespace bench
