// SPDX-License-Identifier: BSD-3-Clause
// A baresip softphone for the caller's self-test: a peer that answers by itself and sends RTP
// of its own (a 440 Hz sine), and logs the telephone events it receives. Configured in a
// temporary folder of its own, on 127.0.0.1 only, with just the modules that needs.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "PeerProcess.h"

namespace ktx::sip_test {

class BaresipUa {
 public:
  static bool available() { return onPath("baresip"); }
  static constexpr double kTone_hz = 440.0;

  BaresipUa();

  bool ready(std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
  std::string uri() const;
  // What it printed: "received event: '5' (end=0)" lines among others.
  std::string log() const { return process_.tail("output.log", 64 * 1024); }

 private:
  std::uint16_t port_;
  PeerProcess process_{"baresip"};
};

}  // namespace ktx::sip_test
