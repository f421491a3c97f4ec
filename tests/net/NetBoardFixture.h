// SPDX-License-Identifier: BSD-3-Clause
// The board on the board's host of the test network, its clock kept in real time (the peers on
// the other hosts speak in real time), listening where the test says; and what the tests wait
// for and check: rings, keys, the frames the board has sent, and the two halves of a recording.
#pragma once

#include <algorithm>
#include <atomic>
#include <optional>
#include <sstream>

#include "../sip/SipBoardFixture.h"
#include "../support/RealTimePacer.h"
#include "NetworkForTests.h"

namespace ktx::net_test {

using namespace std::chrono_literals;
using board::Pcm;
using board::driver::ResultCode;
using board::driver::SpeechKind;
using board::line::HookState;
using board::sip::testing::freeLoopbackPort;
using board::sip::testing::throughAlaw;
using testsupport::eventually;

class NetBoardFixture : public board::sip::testing::SipBoardFixture {
 protected:
  void SetUp() override {
    if (!testNetwork()) GTEST_SKIP() << whyNoNetwork();
    SipBoardFixture::SetUp();
    if (HasFatalFailure()) return;
    startPacing();
  }
  // Stops the board and starts it again with `config`, its clock held meanwhile (a stopped
  // board has none); the start's result.
  ResultCode restartWith(const std::string& config) {
    stopPacing();
    EXPECT_EQ(board_->stopDriver(), ResultCode::Ok);
    writeConfig(config);
    const auto started = board_->startDriver();
    if (started == ResultCode::Ok) startPacing();
    return started;
  }
  void TearDown() override {
    if (!testNetwork()) return;
    stopPacing();
    SipBoardFixture::TearDown();
  }

  std::string configText() override {
    if (sipPort_ == 0) sipPort_ = freeLoopbackPort();
    return "[placa]\nlinha = sip\nportas = 4\n[sip]\nendereco = " + listenAddress() +
           "\nporta = " + std::to_string(sipPort_) + "\nrtp = 30000-39999\n" + extraSipSettings();
  }
  // Where the board listens.
  virtual std::string listenAddress() { return Addresses::kBoard; }
  std::string extraSipSettings() override { return "tempo_sem_rtp = 5\n"; }
  // host:port where callers reach the board.
  std::string boardAt(const std::string& host = Addresses::kBoard) const {
    return (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" + std::to_string(sipPort_);
  }

  bool answerWhenItRings(int port = 1, std::chrono::milliseconds timeout = 10s) {
    const std::size_t before = ringsOn(port);
    if (!eventually([&] { return ringsOn(port) > before && board_->lines()->line(port).state() == HookState::Ringing; },
                    timeout))
      return false;
    const auto answered = board_->answerLine(port, 0);
    EXPECT_EQ(answered, ResultCode::Ok) << board_->describeError(board::driver::toInt(answered));
    return answered == ResultCode::Ok;
  }
  std::size_t ringsOn(int port) {
    std::lock_guard lock(events_.mutex);
    return static_cast<std::size_t>(std::count(events_.rings.begin(), events_.rings.end(), port));
  }
  bool waitForKey(int key, std::chrono::milliseconds timeout = 10s) {
    return eventually(
        [&] {
          const auto keys = digits();
          return std::any_of(keys.begin(), keys.end(), [&](auto k) { return k.second == key; });
        },
        timeout);
  }
  // Speaks the amount on port 1 and returns once the board has sent it all.
  Pcm speakAndWait(std::u16string_view amount = u"1234,56") {
    const Pcm speech = expectedSpeech(board::speech::ValueKind::Money, amount);
    const auto session = board_->lines()->line(1).session();
    EXPECT_TRUE(session);
    if (!session) return speech;
    const auto from = session->framesSent();
    EXPECT_EQ(board_->play(SpeechKind::Currency, 1, amount, u"", u"", 0), ResultCode::Ok);
    const auto needed = speech.size() / board::kFrame_samples + 10;
    EXPECT_TRUE(eventually([&] { return session->framesSent() - from >= needed; }, 10s));
    return speech;
  }
  bool waitOnHook(int port = 1, std::chrono::milliseconds timeout = 10s) {
    return eventually([&] { return board_->lines()->line(port).state() == HookState::OnHook; }, timeout);
  }
  // The board's recording of the port's last call: what it sent (left), what it heard (right).
  // The engine lets the call's recording go at the frame after the hang-up: two frames on, it is
  // among the ended ones that a flush writes whole.
  std::pair<Pcm, Pcm> recordingHalves(int port = 1) {
    const long now = frames_;
    EXPECT_TRUE(eventually([&] { return frames_ >= now + 2; }));
    board_->flushRecordings();
    const auto file = board_->recordingPath(port);
    return {board::driver::testing::readWav(file, 0), board::driver::testing::readWav(file, 1)};
  }
  static bool holds(const Pcm& heard, const Pcm& wanted) {
    return !wanted.empty() && std::search(heard.begin(), heard.end(), wanted.begin(), wanted.end()) != heard.end();
  }
  std::size_t traceLinesWith(const std::string& part) const {
    std::istringstream in(traceText());
    std::size_t found = 0;
    for (std::string line; std::getline(in, line);) found += line.find(part) != std::string::npos;
    return found;
  }
  const TestNetwork& network() const { return *testNetwork(); }

  std::atomic<long> frames_{0};  // stepped so far, one every 20 ms

 private:
  void startPacing() {
    pacer_.emplace(std::chrono::milliseconds(board::kFrame_ms), [this] {
      if (!clock_->step(1)) return false;
      ++frames_;
      return true;
    });
  }
  void stopPacing() { pacer_.reset(); }

  std::optional<testsupport::RealTimePacer> pacer_;
};

}  // namespace ktx::net_test
