// SPDX-License-Identifier: BSD-3-Clause
// Kamailio (Debian's) as registrar and proxy for one test, on a loopback port it picks, with the
// minimal configuration kept beside the tests; or as a test network's PBX, on that host's
// address, with a configuration of its own. Started in a folder of its own, waited for with a
// bound, and ended with all its processes however the test ends.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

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

// Where it runs and with what; by default on 127.0.0.1 with the registrar's configuration.
struct KamailioSite {
  std::string netns;  // a test network host's namespace; empty: the test's own
  std::string address = "127.0.0.1";
  std::string config = KTX_KAMAILIO_CONFIG;
  // More @NAME@ values the configuration takes (@PORT@, @FOLDER@, @USER@, @PASSWORD@ and
  // @ADDRESS@ are filled in always).
  std::vector<std::pair<std::string, std::string>> fills;
  // Writes what else the configuration reads into its folder, before it starts.
  std::function<void(const std::filesystem::path& folder, const std::function<std::string(std::string)>& fill)> prepare;
};

class KamailioProxy {
 public:
  static bool available();

  // The one user that may register, and its password.
  KamailioProxy(const std::string& user, const std::string& password, const RegistrarSetup& setup = {},
                KamailioSite site = {});

  // True once it listens.
  bool ready(std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  std::uint16_t port() const { return port_; }
  // Where the board registers.
  std::string uri() const;
  // Its folder, where the configuration's other files go.
  const std::filesystem::path& folder() const { return process_.folder(); }
  // Its log, for a failing test's message.
  std::string log() const { return "\n--- kamailio ---\n" + process_.tail("output.log", 6000); }
  // All it logged so far.
  std::string wholeLog() const { return process_.tail("output.log", 1 << 20); }

 private:
  bool listening(Transport transport, std::uint16_t port, std::chrono::milliseconds timeout) const;

  KamailioSite site_;
  std::uint16_t port_;
  Transport registrarTransport_;
  std::uint16_t streamPort_ = 0;
  PeerProcess process_;
};

}  // namespace ktx::sip_test
