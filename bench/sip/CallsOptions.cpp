// SPDX-License-Identifier: BSD-3-Clause
#include "CallsOptions.h"

#include <cstdlib>

#include "CallsReport.h"
#include "driver/BoardConfig.h"

namespace bench {

namespace {

bool isCount(const std::string& arg) {
  return !arg.empty() && arg.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

bool takeCallsOption(CallsOptions& o, int& i, int argc, char** argv, std::string& problem) {
  const std::string arg = argv[i];
  const bool hasValue = i + 1 < argc;
  if (arg == "--no-recording") {
    o.recording = false;
  } else if ((arg == "--board-cores" || arg == "--caller-cores") && hasValue) {
    auto cpus = parseCpuList(argv[++i]);
    if (cpus.empty())
      problem = "a CPU list is like 2 or 2-5 or 2,4";
    else if (!allowedCpus(cpus))
      problem = "a CPU asked for is not one this process may use";
    (arg == "--board-cores" ? o.boardCores : o.callerCores) = std::move(cpus);
  } else if (arg == "--media-threads" && hasValue) {
    o.mediaThreads = std::atoi(argv[++i]);
    if (o.mediaThreads < 1 || o.mediaThreads > board::driver::kMaxMediaThreads) problem = "--media-threads: 1 to 64";
  } else if (arg == "--sip-port" && hasValue) {
    o.sipPort = std::atoi(argv[++i]);
    if (o.sipPort < 1 || o.sipPort > 65535) problem = "--sip-port: 1 to 65535";
  } else if (arg == "--rtp" && hasValue) {
    o.rtp = argv[++i];
  } else if (arg == "--rtp-io" && hasValue) {
    const std::string way = argv[++i];
    if (way != "uring" && way != "per-packet") problem = "--rtp-io: uring or per-packet";
    o.rtpIo = way == "uring" ? "sim" : "nao";
  } else if (isCount(arg)) {
    const int n = std::atoi(arg.c_str());
    if (n < 1 || n > board::driver::kMaxPorts) problem = "N: 1 to 2048 calls";
    o.sizes.push_back(n);
  } else {
    return false;
  }
  return true;
}

std::string settleCallsOptions(CallsOptions& o) {
  if (o.sizes.empty()) o.sizes = {100, 250, 500};
  if (!allowedCpus(o.boardCores) || !allowedCpus(o.callerCores))
    return "the default CPUs are not all usable here: say --board-cores and --caller-cores";
  if (o.mediaThreads == 0) o.mediaThreads = static_cast<int>(o.boardCores.size());
  return {};
}

}  // namespace bench
