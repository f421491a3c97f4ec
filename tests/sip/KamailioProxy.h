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

// Where it runs and with what; by default on 127.0.0.1 with the registrar's configuration.
struct KamailioSite {
  std::string netns;  // a test network host's namespace; empty: the test's own
  std::string address = "127.0.0.1";
  std::string config = KTX_KAMAILIO_CONFIG;
  // More @NAME@ values the configuration takes (@PORT@, @FOLDER@, @USER@, @PASSWORD@ and
  // @ADDRESS@ are filled in always).
  std::vector<std::pair<std::string, std::string>> fills;
  // Writes what else the configuration reads into its folder, before it starts.
  std::function<void(const std::filesystem::path& folder, const std::function<std::string(std::string)>& fill)>
      prepare;
};

class KamailioProxy {
 public:
  static bool available();

  // The one user that may register, and its password.
  KamailioProxy(const std::string& user, const std::string& password, KamailioSite site = {});

  // True once it listens.
  bool ready(std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  std::uint16_t port() const { return port_; }
  std::string uri() const { return "sip:" + site_.address + ":" + std::to_string(port_); }
  // Its folder, where the configuration's other files go.
  const std::filesystem::path& folder() const { return process_.folder(); }
  // Its log, for a failing test's message.
  std::string log() const { return "\n--- kamailio ---\n" + process_.tail("output.log", 6000); }
  // All it logged so far.
  std::string wholeLog() const { return process_.tail("output.log", 1 << 20); }

 private:
  KamailioSite site_;
  std::uint16_t port_;
  PeerProcess process_;
};

}  // namespace ktx::sip_test
