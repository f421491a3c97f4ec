// SPDX-License-Identifier: BSD-3-Clause
#include "SippUas.h"

#include <filesystem>
#include <thread>
#include <vector>

namespace ktx::sip_test {
namespace {

// Runs sipp as a child process on ports picked free, and starts it again when it exits before it
// listens. The constructor only launches the process; ready() waits for the port and does the
// restarts, so it has to succeed before uri() is used. The other calls go to the current
// PeerProcess, which a restart replaces together with its folder and logs.
constexpr int kMostStarts = 5;
constexpr auto kPoll = std::chrono::milliseconds(20);

}  // namespace

SippUas::SippUas(const std::string& scenario, Transport transport, int calls, SippSite site)
    : scenario_(scenario), transport_(transport), calls_(calls), site_(std::move(site)) {
  start();
}

// Runs once for every attempt: picks a new SIP port and media port and replaces the process, so
// port_ and the logs belong to the latest attempt.
void SippUas::start() {
  port_ = freeLoopbackPort();
  process_ = std::make_unique<PeerProcess>("sipp", site_.netns);
  const auto& folder = process_->folder();
  std::vector<std::string> args{"sipp",
                                "-sf",
                                (std::filesystem::path(KTX_SIP_SCENARIOS) / scenario_).string(),
                                "-i",
                                site_.address,
                                "-p",
                                std::to_string(port_),
                                "-t",
                                transport_ == Transport::Tcp ? "t1" : "u1",
                                "-mi",
                                site_.address,
                                "-mp",
                                std::to_string(sippMediaPort()),
                                "-m",
                                std::to_string(calls_),
                                "-nostdin",
                                "-timeout",
                                std::to_string(site_.timeout_s) + "s",
                                "-timeout_error",
                                "-trace_msg",
                                "-message_file",
                                (folder / "messages.log").string(),
                                "-trace_err",
                                "-error_file",
                                (folder / "errors.log").string(),
                                "-s",
                                site_.service};
  if (site_.echo) args.push_back("-rtp_echo");
  args.insert(args.end(), site_.more.begin(), site_.more.end());
  // Each pair becomes three arguments, -key, the keyword and its value, passed apart so that a
  // value may hold spaces.
  for (const auto& [keyword, value] : site_.keys) args.insert(args.end(), {"-key", keyword, value});
  // The remote host is sipp's positional argument; without one it waits for calls.
  if (!site_.remote.empty()) args.push_back(site_.remote);
  process_->start(args);
}

bool SippUas::ready(std::chrono::milliseconds timeout) {
  // One deadline for all the attempts together, not one for each.
  const auto until = std::chrono::steady_clock::now() + timeout;
  for (int starts = 1; starts <= kMostStarts; ++starts) {
    while (!process_->listensOn(transport_, port_)) {
      if (std::chrono::steady_clock::now() > until) return false;
      // A zero timeout only asks whether sipp has exited. If it has, waiting for the port is
      // pointless and the next attempt is due.
      if (process_->waitExit(std::chrono::milliseconds(0))) break;
      std::this_thread::sleep_for(kPoll);
    }
    // Reached when the port listens or when sipp has exited. Asking again covers both, and also a
    // port held by someone else while our sipp has just gone.
    if (!process_->waitExit(std::chrono::milliseconds(0))) return true;
    // No start after the fifth failure, so report() still shows the logs of an attempt that ran.
    if (starts < kMostStarts) start();
  }
  return false;
}

// Holds the port of the current attempt; an address taken before ready() may point to one already
// given up.
std::string SippUas::uri(const std::string& user) const {
  return "sip:" + user + "@" + site_.address + ":" + std::to_string(port_);
}

std::optional<int> SippUas::waitExit(std::chrono::milliseconds timeout) { return process_->waitExit(timeout); }

std::string SippUas::report() const {
  return "\n--- sipp messages ---\n" + process_->tail("messages.log", 6000) + "\n--- sipp errors ---\n" +
         process_->tail("errors.log", 2000) + "\n--- sipp screen ---\n" + process_->tail("output.log", 2000);
}

}  // namespace ktx::sip_test
