// SPDX-License-Identifier: BSD-3-Clause
// The line answering back, stepped frame by frame: ring bursts, answering a ringing line, a
// caller who gives up, DTMF heard in the caller's audio while the board speaks, the caller
// hanging up, the far end listening to what the board says, and ports on two media threads.
#include "../support/KeyTones.h"
#include "BoardFixture.h"

#include <algorithm>
#include <map>
#include <vector>

using namespace board::driver;
using namespace board::driver::testing;
using board::kFrame_samples;
using board::Pcm;
using board::farend::LineView;
using board::line::HookState;
using board::speech::ValueKind;

TEST_F(BoardFixture, EachRingBurstOnAnOnHookLineIsOneRing) {
  auto link = farEnd().link(2);
  ASSERT_NE(link, nullptr);
  for (int burst = 0; burst < 3; ++burst) {  // Brazilian cadence: 1 s on, 4 s off
    link->ring(true);
    step(50);
    link->ring(false);
    step(200);
  }
  link->ring(true);  // a flicker inside a burst is not a second ring
  step(10);
  link->ring(false);
  step(2);
  link->ring(true);
  step(10);
  std::lock_guard lock(events_.mutex);
  EXPECT_EQ(events_.rings, (std::vector<int>{2, 2, 2, 2}));
}

TEST_F(BoardFixture, AnsweringARingingLineConnectsTheCallAndStopsTheRinging) {
  auto link = farEnd().link(1);
  link->ring(true);
  step(10);
  {
    std::lock_guard lock(events_.mutex);
    ASSERT_EQ(events_.rings.size(), 1u);
  }
  ASSERT_EQ(board_->answerLine(1, 100), ResultCode::Ok);
  EXPECT_EQ(link->view(), LineView::Connected);
  EXPECT_FALSE(link->ringSignal());
  link->ring(true);  // the caller's cadence has not noticed yet
  step(60);
  std::lock_guard lock(events_.mutex);
  EXPECT_EQ(events_.rings.size(), 1u);
}

TEST_F(BoardFixture, ACallerWhoGivesUpLeavesTheLineIdle) {
  auto link = farEnd().link(3);
  link->ring(true);
  EXPECT_EQ(link->view(), LineView::Ringing);
  step(50);
  link->ring(false);  // between bursts the caller is still there
  EXPECT_EQ(link->view(), LineView::Ringing);
  link->callerHangsUp();
  farEnd().farEndHungUp(3);
  step(5);
  EXPECT_EQ(link->view(), LineView::Idle);
  ASSERT_EQ(board_->answerLine(3, 0), ResultCode::Ok);  // now it only seizes the line
  EXPECT_EQ(link->view(), LineView::Seized);
  link->ring(true);  // a line in use is busy: no ring, no caller
  EXPECT_EQ(link->view(), LineView::Seized);
  EXPECT_FALSE(link->callerPresent());
  farEnd().farEndHungUp(3);  // nobody called: the board keeps its line
  EXPECT_EQ(board_->play(SpeechKind::Cardinal, 3, u"1", u"", u"#", 0), ResultCode::Ok);
}

TEST_F(BoardFixture, KeysHeardInTheCallersAudioAreReportedAndHashStopsThePlay) {
  auto link = farEnd().link(1);
  link->ring(true);
  step(5);
  ASSERT_EQ(board_->answerLine(1, 0), ResultCode::Ok);
  const auto framesAtAnswer = clock_->framesRun();  // the recording starts with the next frame
  ASSERT_EQ(board_->play(SpeechKind::Number, 1, u"999999999999", u"", u"#", 0), ResultCode::Ok);
  const Pcm five = testsupport::keyTones("5");
  link->sendToBoard(five);
  step(static_cast<int>(five.size() / kFrame_samples) + 2);
  {
    std::lock_guard lock(events_.mutex);
    ASSERT_EQ(events_.digits, (std::vector<std::pair<int, int>>{{1, 5}}));  // not a termination key
  }
  const auto framesBeforeHash = clock_->framesRun() - framesAtAnswer;
  const Pcm hash = testsupport::keyTones("#");
  link->sendToBoard(hash);
  step(static_cast<int>(hash.size() / kFrame_samples) + 10);
  const Pcm recorded = hangUpAndRead(1);
  {
    std::lock_guard lock(events_.mutex);
    ASSERT_EQ(events_.digits, (std::vector<std::pair<int, int>>{{1, 5}, {1, 11}}));
  }
  // Speech went on through the '5' and stopped at the '#', well before the number was said.
  const std::size_t hashStart = framesBeforeHash * kFrame_samples;
  EXPECT_NE(recorded[hashStart - 1], 0);
  const std::size_t stopBy = hashStart + hash.size() + kFrame_samples;
  ASSERT_GT(recorded.size(), stopBy);
  EXPECT_TRUE(std::all_of(recorded.begin() + static_cast<long>(stopBy), recorded.end(), [](auto s) { return s == 0; }));
  EXPECT_LT(stopBy, expectedSpeech(ValueKind::Number, u"999999999999").size());
  // The right channel holds what the caller sent, where it came in.
  const Pcm heard = readWav(board_->recordingPath(1), 1);
  ASSERT_GE(heard.size(), hashStart + hash.size());
  EXPECT_TRUE(std::equal(hash.begin(), hash.end(), heard.begin() + static_cast<long>(hashStart)));
  EXPECT_TRUE(std::equal(five.begin(), five.end(), heard.begin()));
}

TEST_F(BoardFixture, TheCallerHangingUpEndsTheCallPlayAndRecording) {
  auto link = farEnd().link(2);
  link->ring(true);
  step(5);
  ASSERT_EQ(board_->answerLine(2, 0), ResultCode::Ok);
  ASSERT_EQ(board_->play(SpeechKind::Number, 2, u"123456789", u"", u"", 0), ResultCode::Ok);
  step(10);
  link->callerHangsUp();
  farEnd().farEndHungUp(2);
  step(1);
  EXPECT_EQ(link->view(), LineView::Idle);
  EXPECT_EQ(board_->play(SpeechKind::Number, 2, u"1", u"", u"", 0), ResultCode::LineOnHook);
  board_->flushRecordings();
  const Pcm recorded = readWav(board_->recordingPath(2));  // closed: complete and readable
  EXPECT_EQ(recorded.size(), 10u * kFrame_samples);
  EXPECT_EQ(board_->releaseLine(2), ResultCode::LineAlreadyOnHook);
}

TEST_F(BoardFixture, TheFarEndHearsWhatTheBoardSays) {
  auto link = farEnd().link(4);
  link->listen(true);
  ASSERT_EQ(board_->answerLine(4, 0), ResultCode::Ok);
  ASSERT_EQ(board_->play(SpeechKind::Time, 4, u"13:05:09", u"", u"#", 0), ResultCode::Ok);
  const Pcm speech = expectedSpeech(ValueKind::Time, u"13:05:09");
  // Taken as it comes, as the far-end server does.
  Pcm heard;
  for (int frame = 0; frame <= static_cast<int>(speech.size() / kFrame_samples); ++frame) {
    step(1);
    Pcm frameHeard(kFrame_samples);
    frameHeard.resize(link->takeFromBoard(frameHeard));
    heard.insert(heard.end(), frameHeard.begin(), frameHeard.end());
  }
  ASSERT_GE(heard.size(), speech.size());
  EXPECT_TRUE(std::equal(speech.begin(), speech.end(), heard.begin()));
}

// Ports 1-2 on one media thread, 3-4 on another, each on a stepped clock of its own.
class BoardOnTwoMediaThreads : public BoardFixture {
 protected:
  std::string configText() override { return "[placa]\nportas = 4\nnucleos = 2\n"; }
};

TEST_F(BoardOnTwoMediaThreads, EachThreadsPortsHearTheirKeysAndStopTheirPlays) {
  ASSERT_EQ(board_->engine()->threadCount(), 2);
  ASSERT_EQ(clocks_.size(), 2u);
  ASSERT_NE(board_->engine()->threadOf(0), board_->engine()->threadOf(3));
  const std::vector<int> ports = {1, 4};
  for (int port : ports) {
    farEnd().link(port)->ring(true);
  }
  step(5);
  for (int port : ports) {
    ASSERT_EQ(board_->answerLine(port, 0), ResultCode::Ok);
    ASSERT_EQ(board_->play(SpeechKind::Number, port, u"999999999999", u"", u"#", 0), ResultCode::Ok);
  }
  const Pcm keys = testsupport::keyTones("5#");
  for (int port : ports) farEnd().link(port)->sendToBoard(keys);
  step(static_cast<int>(keys.size() / kFrame_samples) + 10);
  {
    std::lock_guard lock(events_.mutex);
    std::map<int, std::vector<int>> byPort;
    for (const auto& [port, digit] : events_.digits) byPort[port].push_back(digit);
    EXPECT_EQ(byPort, (std::map<int, std::vector<int>>{{1, {5, 11}}, {4, {5, 11}}}));
    EXPECT_EQ(events_.rings, (std::vector<int>{1, 4}));
  }
  // Each play stopped at its '#', well before the number was said.
  const std::size_t said = expectedSpeech(ValueKind::Number, u"999999999999").size();
  for (int port : ports) {
    const Pcm recorded = hangUpAndRead(port);
    ASSERT_GT(recorded.size(), keys.size() + kFrame_samples) << "port " << port;
    const std::size_t stopBy = keys.size() + kFrame_samples;
    EXPECT_NE(recorded[kFrame_samples], 0) << "port " << port << " spoke";
    EXPECT_TRUE(
        std::all_of(recorded.begin() + static_cast<long>(stopBy), recorded.end(), [](auto s) { return s == 0; }))
        << "port " << port;
    EXPECT_LT(stopBy, said);
  }
}
