// SPDX-License-Identifier: BSD-3-Clause
// A call's recording while the disk falls behind: the media thread goes on frame by frame while
// the recording writer is held back, as by a disk that stalls. Every frame is kept for as long
// as the queue holds them; beyond that the loss is reported when the call ends.
#include "BoardFixture.h"

using namespace board::driver;
using namespace board::driver::testing;
using board::kFrame_samples;
using board::Pcm;
using board::Sample;
using board::speech::ValueKind;

namespace {

// How many frames a call's queue holds, both channels.
constexpr int kQueued_frames = static_cast<int>(board::audioio::RecordingTrack::kQueue_frames);

class SlowDisk : public BoardFixture {
 protected:
  std::unique_ptr<board::media::Clock> recordingPace() override {
    auto pace = std::make_unique<board::media::SteppedClock>();
    writer_ = pace.get();
    return pace;
  }
  // The caller says frame n as the value n + 1 throughout, so that each frame is told apart.
  void stallTheDiskFor(int frames, board::farend::FarEndLink& caller) {
    for (int n = 0; n < frames; ++n) {
      caller.sendToBoard(Pcm(kFrame_samples, static_cast<Sample>(sentFrames_ + 1)));
      ++sentFrames_;
      ASSERT_TRUE(clock_->step(1));
    }
  }
  void diskCatchesUp() { ASSERT_TRUE(writer_->step(1)); }

  board::media::SteppedClock* writer_ = nullptr;
  int sentFrames_ = 0;
};

}  // namespace

TEST_F(SlowDisk, EveryFrameIsKeptWhileTheQueueHoldsThem) {
  auto caller = farEnd().link(1);
  caller->ring(true);
  ASSERT_EQ(board_->answerLine(1, 0), ResultCode::Ok);
  ASSERT_EQ(board_->play(SpeechKind::Currency, 1, u"1234,56", u"", u"#", 0), ResultCode::Ok);
  stallTheDiskFor(kQueued_frames, *caller);
  diskCatchesUp();
  ASSERT_EQ(board_->releaseLine(1), ResultCode::Ok) << board_->describeError(toInt(ResultCode::LineFailure));
  step(1);
  board_->flushRecordings();

  const Pcm sent = readWav(board_->recordingPath(1), 0);
  const Pcm heard = readWav(board_->recordingPath(1), 1);
  ASSERT_EQ(heard.size(), static_cast<std::size_t>(kQueued_frames) * kFrame_samples);
  for (int n = 0; n < kQueued_frames; ++n)
    ASSERT_EQ(heard[static_cast<std::size_t>(n) * kFrame_samples], n + 1) << "frame " << n;
  const Pcm speech = expectedSpeech(ValueKind::Money, u"1234,56");
  ASSERT_EQ(sent.size(), heard.size());
  const auto spoken = static_cast<long>(std::min(speech.size(), sent.size()));
  EXPECT_TRUE(std::equal(speech.begin(), speech.begin() + spoken, sent.begin()));
}

TEST_F(SlowDisk, ALossBeyondTheQueueIsReportedWhenTheCallEnds) {
  auto caller = farEnd().link(1);
  caller->ring(true);
  ASSERT_EQ(board_->answerLine(1, 0), ResultCode::Ok);
  stallTheDiskFor(2 * kQueued_frames, *caller);
  diskCatchesUp();
  EXPECT_EQ(board_->releaseLine(1), ResultCode::LineFailure);
  EXPECT_NE(board_->describeError(toInt(ResultCode::LineFailure)).find("não foi gravada"), std::string::npos);
  step(1);
  board_->flushRecordings();

  // What fitted is kept, whole frames from the start of the call.
  const Pcm heard = readWav(board_->recordingPath(1), 1);
  ASSERT_GE(heard.size(), static_cast<std::size_t>(kQueued_frames) * kFrame_samples);
  ASSERT_LT(heard.size(), static_cast<std::size_t>(2 * kQueued_frames) * kFrame_samples);
  ASSERT_EQ(heard.size() % kFrame_samples, 0u);
  for (std::size_t n = 0; n < heard.size() / kFrame_samples; ++n)
    ASSERT_EQ(heard[n * kFrame_samples], static_cast<Sample>(n + 1)) << "frame " << n;
}
