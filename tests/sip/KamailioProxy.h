// SPDX-License-Identifier: BSD-3-Clause
// Kamailio (Debian's) as registrar and proxy for one test, on a loopback port it picks, with the
// minimal configuration kept beside the tests. Started in a folder of its own, waited for with
// a bound, and ended with all its processes however the test ends.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "PeerProcess.h"

namespace ktx::sip_test {

// How the registrar takes the board's REGISTERs.
struct RegistrarSetup {
  // Over TCP or TLS the board registers on a port of its own (callers stay on UDP).
  Transport transport = Transport::Udp;
  std::string certificate, key;  // PEM, presented over TLS
  // Above 0: RFC 5626 outbound, its Flow-Timer, and STUN answered on the UDP port.
  int flowTimer_s = 0;
};

class KamailioProxy {
 public:
  static bool available();

  // The one user that may register, and its password.
  KamailioProxy(const std::string& user, const std::string& password, const RegistrarSetup& setup = {});

  // True once it listens.
  bool ready(std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  std::uint16_t port() const { return port_; }
  // Where the board registers.
  std::string uri() const;
  // Its log, for a failing test's message.
  std::string log() const { return "\n--- kamailio ---\n" + process_.tail("output.log", 6000); }

 private:
  std::uint16_t port_;
  Transport registrarTransport_;
  std::uint16_t streamPort_ = 0;
  PeerProcess process_{"kamailio"};
};

}  // namespace ktx::sip_test
