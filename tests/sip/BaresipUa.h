// SPDX-License-Identifier: BSD-3-Clause
// A baresip softphone as a peer: by default one that answers by itself and sends RTP of its
// own (a 440 Hz sine), and logs the telephone events it receives, for the caller's self-test;
// or, on a host of the test network, one that dials the board, speaks a WAV file, records what
// it hears and presses keys as RFC 4733 events. Configured in a temporary folder of its own,
// with just the modules that needs.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "PeerProcess.h"

namespace ktx::sip_test {

// Where baresip runs and what it does there.
struct BaresipSite {
  std::string netns;                  // a test network host's namespace; empty: the test's own
  std::string address = "127.0.0.1";  // where it listens for SIP
  std::filesystem::path speaks;       // a WAV it sends; empty: a 440 Hz sine
  std::string dial;                   // the URI it calls at start; empty: it answers
};

class BaresipUa {
 public:
  static bool available() { return onPath("baresip"); }
  static constexpr double kTone_hz = 440.0;

  explicit BaresipUa(BaresipSite site = {});

  bool ready(std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
  std::string uri() const;
  // What it printed: "received event: '5' (end=0)" lines among others.
  std::string log() const { return process_.tail("output.log", 64 * 1024); }
  // Presses keys (0-9, *, #) in its call, as its user would, through its UDP console.
  bool press(const std::string& keys) const;
  // What it heard of its call, once the call has ended; empty when it recorded nothing.
  std::filesystem::path heard() const;
  // Waits for it to end by itself (it quits once its call ends).
  std::optional<int> waitExit(std::chrono::milliseconds timeout) { return process_.waitExit(timeout); }

 private:
  BaresipSite site_;
  std::uint16_t port_;
  std::uint16_t consolePort_;
  PeerProcess process_;
};

}  // namespace ktx::sip_test
