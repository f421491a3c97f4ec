// SPDX-License-Identifier: BSD-3-Clause
// The options bench_sip_calls and bench_program_calls share: how many calls, on which cores, on
// which ports, how RTP goes, recorded or not. Each bench reads its own few beside them.
#pragma once

#include <string>
#include <vector>

namespace bench {

struct CallsOptions {
  std::vector<int> sizes;  // calls at once, one run each
  std::vector<int> boardCores{2};
  std::vector<int> callerCores{3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  int mediaThreads = 0;  // 0 until settled: one per board core
  int sipPort = 15731;
  std::string rtp = "4000-13999";
  std::string rtpIo;  // rtp_io_uring's value; empty: the board's default
  bool recording = true;
};

// Takes argv[i] (and its value, moving i past it) when it is one of the shared options or a
// count of calls; false when it is neither. A value out of range says so in `problem`.
bool takeCallsOption(CallsOptions& o, int& i, int argc, char** argv, std::string& problem);
// The defaults, once every option was read; what is wrong with them, or empty.
std::string settleCallsOptions(CallsOptions& o);

}  // namespace bench
