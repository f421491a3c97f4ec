// SPDX-License-Identifier: BSD-3-Clause
// A sipp user agent server for the caller's self-test: another stack's view of what the
// caller puts on the wire. Each runs one scenario of tests/sip/scenarios on ports it picks,
// echoes RTP back to where it came from, and ends by itself.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "CallOptions.h"
#include "PeerProcess.h"

namespace ktx::sip_test {

class SippUas {
 public:
  static bool available() { return onPath("sipp"); }

  SippUas(const std::string& scenario, Transport transport, int calls = 1);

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
  std::uint16_t port_ = 0;
  std::unique_ptr<PeerProcess> process_;
};

}  // namespace ktx::sip_test
