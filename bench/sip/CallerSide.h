// SPDX-License-Identifier: BSD-3-Clause
// What the callers do and what they measure, the same against the bench's own board and against
// the real program (bench_program_calls): every call talks (speech-like noise at -20 dBm0) and
// presses ten keys as RFC 4733 events; the send interval's deviation from 20 ms and each frame's
// lateness on its call's 20 ms grid are read from the kernel's receive stamps at the callers'
// sockets, so the callers' own scheduling is not in them (the interval as the callers' threads
// saw it beside them).
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "TestCall.h"

namespace bench {

inline constexpr int kCallsPerAgent = 25;
inline constexpr int kKeysPerCall = 10;

struct MsSpread {  // of samples in ms
  double p50_ms = 0, p99_ms = 0, p999_ms = 0, max_ms = 0;
};

struct CallerTimings {
  MsSpread interval;        // |send interval - 20 ms|, by the kernel's stamps at the callers' sockets
  MsSpread late;            // how much later than its call's earliest frame a frame left, by the same stamps
  MsSpread callerInterval;  // |interval - 20 ms| as the callers' threads took the packets, their noise in it
  double stamped = 0;       // share of the packets measured that had a kernel stamp
};

// Each call in a thread of its own: 500 ms of a talker between keys 0 to 9, so the board's key
// detector hears a voice, not silence. Returns the calls whose sending failed.
int talkAndPressKeys(const std::vector<std::unique_ptr<ktx::sip_test::TestCall>>& calls);

// Over the packets the calls received from `start` on.
CallerTimings callerTimings(const std::vector<std::unique_ptr<ktx::sip_test::TestCall>>& calls,
                            std::chrono::steady_clock::time_point start);

// Keys 0 to 9 wanted on each port 1..calls, in order; a port with them all but out of order, or
// with more, counts one more.
int keysLost(const std::map<int, std::vector<int>>& heard, int calls);

// A process of the callers alone, so that the board's process holds only the board: it calls
// ports 1..calls at 127.0.0.1:sipPort, says "ringing P" for each call that rings and waits for
// "answered P"; with every call up, says "talking" and how many are, talks and presses the keys, says "talked
// FAILURES" and its timings (timingsLine), and lets the calls go at "hangup". Returns its exit code.
int serveCalls(int calls, int sipPort, LineChannel& board);
std::string timingsLine(const CallerTimings& t);
std::optional<CallerTimings> timingsFrom(const std::string& line);

}  // namespace bench
