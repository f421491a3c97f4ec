// SPDX-License-Identifier: BSD-3-Clause
#include "RtpEngine.h"

#include <unistd.h>

#include <thread>

namespace ktx::net_test {
namespace {

// Starts rtpengine in a given network namespace on a control port picked beforehand, then polls
// until that UDP port is open, so a caller waits for ready() before pointing Kamailio at
// controlPort().
constexpr const char* kRtpEngine = "/usr/bin/rtpengine";

}  // namespace

bool RtpEngine::available() { return access(kRtpEngine, X_OK) == 0; }

// The media range 40000-40999 is also what the hold test's packet counter matches, so the two
// change together.
RtpEngine::RtpEngine(const std::string& netns, const std::string& address)
    : controlPort_(sip_test::freeLoopbackPort()), process_("rtpengine", netns) {
  const auto& folder = process_.folder();
  // --table=-1: no kernel forwarding, which a test machine may not have.
  process_.start({kRtpEngine, "--config-file=none", "--table=-1", "--interface=" + address,
                  "--listen-ng=127.0.0.1:" + std::to_string(controlPort_), "--port-min=40000", "--port-max=40999",
                  "--foreground", "--log-stderr", "--log-level=6", "--pidfile=" + (folder / "rtpengine.pid").string()});
}

bool RtpEngine::ready(std::chrono::milliseconds timeout) const {
  const auto until = std::chrono::steady_clock::now() + timeout;
  // The port is looked at before the clock, so even a zero timeout gets one check.
  while (!process_.listensOn(sip_test::Transport::Udp, controlPort_)) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace ktx::net_test
