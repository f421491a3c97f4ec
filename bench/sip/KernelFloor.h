// SPDX-License-Identifier: BSD-3-Clause
// The per-packet floor of this machine's kernel for the SIP calls' RTP: one 172-byte UDP packet
// out and one in per call every 20 ms on loopback, one system call each, with nothing else done.
// Work that makes a system call a packet cannot go below it; how much of it is entering and
// leaving the kernel (what batching can save) is one system call's cost, measured beside it.
#pragma once

#include <vector>

namespace bench {

enum class FloorShape {
  // The board's side on the board's core (a sender, and a receiver that reads each packet once);
  // the far end on the callers' cores, a thread per 25 calls sending its own packets: each wake-up
  // crosses CPUs as the board's and the callers' do. Only the board's side is counted.
  FarEndElsewhere,
  // As FarEndElsewhere, each far-end thread sending each of its calls at a moment of its own in
  // the tick, spread over it, as calls that each keep their own 20 ms timer do.
  FarEndEachCall,
  // Sender and receiver of the same packets both on the board's core, one recv a packet.
  SameCore,
  // As SameCore, the receiver reading each ready socket until EAGAIN (one recv more a socket).
  SameCoreDrained,
};

struct FloorCores {
  std::vector<int> board;    // a sender on each, in turn, as the media threads are; the receiver on the first
  int senders = 1;           // as many as the board has media threads
  int groups = 1;            // each sender's calls in this many groups over the tick, each at its own slot
  std::vector<int> farEnd;   // FarEndElsewhere and FarEndEachCall only
  std::vector<int> restore;  // where the calling thread goes back to
};

struct Floor {
  double cpuPerCallSecond_ms = 0;
  // How long after its slot (the tick, with one group) a group's last packet went out, over every
  // group of every tick of every sender: with one group, the least a media thread serving as many
  // calls one send each can take before its last frame leaves.
  double sendsP50_ms = 0, sendsP99_ms = 0, sendsP999_ms = 0;
  // How often the receiver woke: once a burst of ready sockets, not once a packet.
  double receiverWakes_per_s = 0;
};

Floor kernelFloor(int calls, FloorShape shape, const FloorCores& cores);

// One bare system call (getppid) on `cpu`, in ns.
double syscall_ns(int cpu, const std::vector<int>& restore);

}  // namespace bench
