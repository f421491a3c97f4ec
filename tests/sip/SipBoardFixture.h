// SPDX-License-Identifier: BSD-3-Clause
// A started board whose lines are SIP, listening on loopback ports picked for the test, on a
// stepped clock, so that rings and RTP go frame by frame as the test steps them.
#pragma once

#include <spandsp.h>

#include <fstream>

#include "../driver/BoardFixture.h"
#include "support/Eventually.h"
#include "support/Ports.h"

namespace board::sip::testing {

using testsupport::eventually;
using testsupport::freeLoopbackPort;

// What a G.711 A-law peer hears of `pcm`.
inline Pcm throughAlaw(const Pcm& pcm) {
  Pcm out;
  out.reserve(pcm.size());
  for (auto s : pcm) out.push_back(alaw_to_linear(linear_to_alaw(s)));
  return out;
}

class SipBoardFixture : public driver::testing::BoardFixture {
 protected:
  std::string configText() override {
    sipPort_ = freeLoopbackPort();
    return "[placa]\nlinha = sip\nportas = 4\n[sip]\nendereco = 127.0.0.1\nporta = " + std::to_string(sipPort_) +
           "\nrtp = " + testsupport::boardRtpRange() + "\n" + extraSipSettings();
  }
  virtual std::string extraSipSettings() { return {}; }

  std::string uri(const std::string& user) const { return "sip:" + user + "@127.0.0.1:" + std::to_string(sipPort_); }
  // What strangers caused (refusals, challenges, connections turned away), in the trace's own
  // file for them.
  std::string refusalsText() const {
    std::ifstream in(root_ / "state" / "kantorix4" / "placa-recusas.log");
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::size_t rings() {
    std::lock_guard lock(events_.mutex);
    return events_.rings.size();
  }
  std::vector<std::pair<int, int>> digits() {
    std::lock_guard lock(events_.mutex);
    return events_.digits;
  }

  int sipPort_ = 0;
};

}  // namespace board::sip::testing
