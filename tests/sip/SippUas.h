// SPDX-License-Identifier: BSD-3-Clause
// sipp running one scenario of tests/sip/scenarios on ports it picks, echoing RTP back to where
// it came from, and ending by itself: a user agent server for the caller's self-test (another
// stack's view of what the caller puts on the wire), or, given a remote, a caller placing the
// scenario's calls from a host of the test network.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "CallOptions.h"
#include "PeerProcess.h"

namespace ktx::sip_test {

// Where sipp runs and whom it calls; by default on 127.0.0.1, answering.
struct SippSite {
  std::string netns;                  // a test network host's namespace; empty: the test's own
  std::string address = "127.0.0.1";  // its SIP and RTP address
  std::string remote;                 // host:port the scenario's requests go to; empty: it answers
  std::string service = "porta1";     // the user it calls
  // Values for the scenario's own [keyword]s (sipp -key).
  std::vector<std::pair<std::string, std::string>> keys;
  int timeout_s = 30;                  // its own bound, should a test never end the call
  bool echo = true;                    // echoes the RTP it gets; without, it sends only what the scenario plays
  std::vector<std::string> more = {};  // more of its options (-l 1: one call at a time)
};

class SippUas {
 public:
  static bool available() { return onPath("sipp"); }

  SippUas(const std::string& scenario, Transport transport, int calls = 1, SippSite site = {});

  // True once it listens. A port picked free can be taken by another test before sipp binds
  // it; sipp then exits at once, and is started again on other ports.
  bool ready(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  std::string uri(const std::string& user = "porta1") const;
  // Its exit status (0: every call went as the scenario says), none while still running.
  std::optional<int> waitExit(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // The SIP messages it saw and its complaints, for a failing test's message.
  std::string report() const;

 private:
  void start();

  std::string scenario_;
  Transport transport_;
  int calls_;
  SippSite site_;
  std::uint16_t port_ = 0;
  std::unique_ptr<PeerProcess> process_;
};

}  // namespace ktx::sip_test
