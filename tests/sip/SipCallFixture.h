// SPDX-License-Identifier: BSD-3-Clause
// SIP calls into a started board from the in-process caller, with the board's media clock stepped
// by the test, and what the tests check them with: where the speech starts in what was heard.
#pragma once

#include <spandsp.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "../support/KeyTones.h"
#include "../support/RealTimePacer.h"
#include "CallerAgent.h"
#include "SipBoardFixture.h"
#include "TestCall.h"

using namespace board::sip::testing;
using board::kFrame_samples;
using board::Pcm;
using board::driver::ResultCode;
using board::driver::SpeechKind;
using board::driver::testing::readWav;
using board::line::HookState;
using board::speech::ValueKind;
using ktx::sip_test::CallOptions;
using ktx::sip_test::TestCall;
using namespace std::chrono_literals;

namespace board::sip::testing {

// What silence sounds like after A-law, which has no code for zero.
inline const board::Sample kAlawSilence = alaw_to_linear(linear_to_alaw(0));

// Where `wanted` starts in `heard`, at a frame boundary; npos when it is not there whole.
inline std::size_t findAtFrame(const std::vector<std::int16_t>& heard, const Pcm& wanted) {
  for (std::size_t at = 0; at + wanted.size() <= heard.size(); at += kFrame_samples)
    if (std::equal(wanted.begin(), wanted.end(), heard.begin() + static_cast<long>(at))) return at;
  return std::string::npos;
}

// A connected UDP socket on loopback in this network: its local and remote ports.
struct ConnectedSocket {
  std::uint16_t localPort;
  std::uint16_t remotePort;
};

// Read from /proc/net/udp: "sl local_address rem_address st ...", addresses as hex
// "0100007F:1F90", state 01 for a connected socket.
inline std::vector<ConnectedSocket> connectedLoopbackSockets() {
  std::vector<ConnectedSocket> found;
  std::ifstream table("/proc/net/udp");
  std::string line;
  std::getline(table, line);
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    if (!(fields >> slot >> local >> remote >> state) || state != "01" || remote.rfind("0100007F:", 0) != 0) continue;
    found.push_back({static_cast<std::uint16_t>(std::stoul(local.substr(9), nullptr, 16)),
                     static_cast<std::uint16_t>(std::stoul(remote.substr(9), nullptr, 16))});
  }
  return found;
}

}  // namespace board::sip::testing

class SipCall : public SipBoardFixture {
 protected:
  std::string extraSipSettings() override { return "tempo_sem_rtp = 2\n"; }

  // A call to port 1 that has rung on the board.
  std::unique_ptr<TestCall> ringingCall(const CallOptions& options = {}) {
    auto call = agent_.call(uriFor("porta1", options), options);
    EXPECT_TRUE(call->waitForStatus(180, 5s));
    EXPECT_TRUE(eventually([&] { return board_->lines()->line(1).state() == HookState::Ringing; }));
    return call;
  }
  std::unique_ptr<TestCall> answeredCall(const CallOptions& options = {}) {
    auto call = ringingCall(options);
    EXPECT_EQ(board_->answerLine(1, 0), ResultCode::Ok);
    EXPECT_TRUE(call->waitEstablished(5s));
    return call;
  }
  // Steps `frames` and waits until the caller has every packet port 1 sent so far.
  void stepAndReceive(TestCall& call, int frames) {
    step(frames);
    const auto session = board_->lines()->line(1).session();
    ASSERT_TRUE(session);
    EXPECT_TRUE(eventually([&] { return call.receivedPackets().size() >= session->framesSent(); }));
  }
  // Steps frame by frame until `done` holds or `frames` passed, at the pace the caller's packets
  // arrive, so that what it sent has come in before the frame that should hear it is served.
  // True when `done` holds.
  bool stepUntil(const std::function<bool()>& done, int frames) {
    testsupport::RealTimePacer pacer(std::chrono::milliseconds(board::kFrame_ms), [&, left = frames]() mutable {
      if (left == 0 || done()) return false;
      step(1);
      --left;
      return true;
    });
    // The pacer's end is the event; the bound only keeps a broken build from hanging.
    eventually([&] { return !pacer.running(); }, frames * std::chrono::milliseconds(board::kFrame_ms) + 10s);
    pacer.stop();
    return done();
  }
  // Steps until `n` keys were reported or `frames` passed.
  void stepUntilDigits(std::size_t n, int frames = 200) {
    stepUntil([&] { return digits().size() >= n; }, frames);
  }

  // The port's address on the transport the call asks for.
  virtual std::string uriFor(const std::string& user, const CallOptions&) { return uri(user); }

  ktx::sip_test::CallerAgent agent_;
};
