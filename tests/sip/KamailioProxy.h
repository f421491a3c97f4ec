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

class KamailioProxy {
 public:
  static bool available();

  // The one user that may register, and its password.
  KamailioProxy(const std::string& user, const std::string& password);

  // True once it listens.
  bool ready(std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  std::uint16_t port() const { return port_; }
  std::string uri() const { return "sip:127.0.0.1:" + std::to_string(port_); }
  // Its log, for a failing test's message.
  std::string log() const { return "\n--- kamailio ---\n" + process_.tail("output.log", 6000); }

 private:
  std::uint16_t port_;
  PeerProcess process_{"kamailio"};
};

}  // namespace ktx::sip_test
