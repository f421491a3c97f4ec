// SPDX-License-Identifier: BSD-3-Clause
// What SIP ports and recorded SIP calls hold in the board as the product builds it: a board
// with SIP lines in a process of its own (so that each figure starts from a fresh heap), called
// on every port by the in-process libre caller from a child process, each caller talking
// throughout; the board answers every call and records it or not. Its resident set and heap:
// started with one port, started with N idle ports, and with N calls up for a few seconds.
#pragma once

#include <string>

namespace bench {

struct SipBoardMemory {
  bool ok = false;
  std::string why;
  double start1_kib = 0, idle_kib = 0, calls_kib = 0;  // resident: 1 port, N idle, N calls up
  double heapStart1_kib = 0, heapIdle_kib = 0, heapCalls_kib = 0;
  int answered = 0;
};

// Forks the board's process (and its callers') and waits for them: call before any thread.
SipBoardMemory measureSipBoard(int ports, bool recorded, int seconds);

}  // namespace bench
