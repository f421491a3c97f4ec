// SPDX-License-Identifier: BSD-3-Clause
// rtpengine (Debian's rtpengine-daemon) on the PBX host, forwarding in user space (no kernel
// module), taking Kamailio's offers and answers on a control port of that host's loopback.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "../sip/PeerProcess.h"

namespace ktx::net_test {

class RtpEngine {
 public:
  static bool available();

  // On `netns`, anchoring media on `address`.
  RtpEngine(const std::string& netns, const std::string& address);

  bool ready(std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  std::uint16_t controlPort() const { return controlPort_; }
  std::string log() const { return "\n--- rtpengine ---\n" + process_.tail("output.log", 4000); }

 private:
  std::uint16_t controlPort_;
  sip_test::PeerProcess process_;
};

}  // namespace ktx::net_test
