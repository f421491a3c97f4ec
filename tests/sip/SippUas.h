// A sipp user agent server for the caller's self-test: another stack's view of what the
// caller puts on the wire. Each runs one scenario of tests/sip/scenarios on ports it picks,
// echoes RTP back to where it came from, and ends by itself.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "CallOptions.h"
#include "PeerProcess.h"

namespace ktx::sip_test {

class SippUas {
 public:
  static bool available() { return onPath("sipp"); }

  SippUas(const std::string& scenario, Transport transport, int calls = 1);

  // True once it listens.
  bool ready(std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
  std::string uri(const std::string& user = "porta1") const;
  // Its exit status (0: every call went as the scenario says), none while still running.
  std::optional<int> waitExit(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // The SIP messages it saw and its complaints, for a failing test's message.
  std::string report() const;

 private:
  Transport transport_;
  std::uint16_t port_;
  PeerProcess process_{"sipp"};
};

}  // namespace ktx::sip_test
