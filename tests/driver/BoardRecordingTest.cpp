// SPDX-License-Identifier: BSD-3-Clause
// A call's recording while its disk stalls: the media thread goes on frame by frame while every
// write waits. Within the memory bound every frame is kept; past it what was lost is silence,
// so the file keeps the call's time, the trace names the span and the operator is told; and
// "Desligar" reports the hang-up, not the recording.
#include <condition_variable>

#include "BoardFixture.h"

using namespace board::driver;
using namespace board::driver::testing;
using board::kFrame_samples;
using board::Pcm;
using board::Sample;
using board::speech::ValueKind;

namespace {

class SlowDisk : public BoardFixture {
 protected:
  std::unique_ptr<board::media::Clock> recordingPace() override {
    auto pace = std::make_unique<board::media::SteppedClock>();
    writer_ = pace.get();
    return pace;
  }
  int beforeRecordingWrite() override {
    std::unique_lock lock(diskMutex_);
    diskChanged_.wait(lock, [&] { return !stalled_; });
    return 0;
  }
  void TearDown() override {
    stall(false);
    BoardFixture::TearDown();
  }
  void stall(bool on) {
    {
      std::lock_guard lock(diskMutex_);
      stalled_ = on;
    }
    diskChanged_.notify_all();
  }
  // The caller says frame n as the value n + 1 throughout, so that each frame is told apart;
  // the writer's passes come every 2.5 frames, as in real time.
  void talk(int frames, board::farend::FarEndLink& caller) {
    for (int n = 0; n < frames; ++n) {
      caller.sendToBoard(Pcm(kFrame_samples, static_cast<Sample>(sentFrames_ + 1)));
      ++sentFrames_;
      ASSERT_TRUE(clock_->step(1));
      if (sentFrames_ % 5 == 2 || sentFrames_ % 5 == 0) {
        ASSERT_TRUE(writer_->step(1));
      }
    }
  }
  // Frames of the heard channel that are silence, after checking that every other frame is
  // the caller's frame of that time.
  std::size_t silentFrames(const Pcm& heard) {
    std::size_t silent = 0;
    for (std::size_t n = 0; n < heard.size() / kFrame_samples; ++n) {
      const auto at = heard.begin() + static_cast<std::ptrdiff_t>(n * kFrame_samples);
      if (std::all_of(at, at + kFrame_samples, [](Sample s) { return s == 0; })) {
        ++silent;
        continue;
      }
      EXPECT_TRUE(std::all_of(at, at + kFrame_samples, [&](Sample s) { return s == static_cast<Sample>(n + 1); }))
          << "frame " << n << " is out of its place";
    }
    return silent;
  }

  board::media::SteppedClock* writer_ = nullptr;
  int sentFrames_ = 0;
  std::mutex diskMutex_;
  std::condition_variable diskChanged_;
  bool stalled_ = false;
};

constexpr int kStall_frames = 3 * 1000 / board::kFrame_ms;

}  // namespace

TEST_F(SlowDisk, EveryFrameIsKeptWhileTheDiskStallsWithinTheBound) {
  auto caller = farEnd().link(1);
  caller->ring(true);
  ASSERT_EQ(board_->answerLine(1, 0), ResultCode::Ok);
  ASSERT_EQ(board_->play(SpeechKind::Currency, 1, u"1234,56", u"", u"#", 0), ResultCode::Ok);
  stall(true);
  talk(kStall_frames, *caller);
  stall(false);
  ASSERT_EQ(board_->releaseLine(1), ResultCode::Ok);
  step(1);
  board_->flushRecordings();

  const Pcm sent = readWav(board_->recordingPath(1), 0);
  const Pcm heard = readWav(board_->recordingPath(1), 1);
  ASSERT_EQ(heard.size(), static_cast<std::size_t>(kStall_frames) * kFrame_samples);
  EXPECT_EQ(silentFrames(heard), 0u);
  const Pcm speech = expectedSpeech(ValueKind::Money, u"1234,56");
  ASSERT_EQ(sent.size(), heard.size());
  const auto spoken = static_cast<long>(std::min(speech.size(), sent.size()));
  EXPECT_TRUE(std::equal(speech.begin(), speech.begin() + spoken, sent.begin()));
}

class SlowDiskSmallBound : public SlowDisk {
 protected:
  std::string configText() override { return "[gravacao]\nespera_disco = 1\n"; }
};

TEST_F(SlowDiskSmallBound, ALossPastTheBoundIsSilenceTheTraceNamesAndDesligarStillSucceeds) {
  auto caller = farEnd().link(1);
  caller->ring(true);
  ASSERT_EQ(board_->answerLine(1, 0), ResultCode::Ok);
  ::testing::internal::CaptureStderr();
  stall(true);
  talk(kStall_frames, *caller);
  stall(false);
  talk(50, *caller);
  EXPECT_EQ(board_->releaseLine(1), ResultCode::Ok) << "the line is free: the hang-up worked";
  step(1);
  board_->flushRecordings();
  const std::string told = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(told.find("as gravações das chamadas estão perdendo áudio"), std::string::npos) << told;
  EXPECT_NE(told.find("as gravações das chamadas voltaram a funcionar"), std::string::npos) << told;

  // The call's time whole: what was lost is silence in its place.
  const Pcm heard = readWav(board_->recordingPath(1), 1);
  ASSERT_EQ(heard.size(), static_cast<std::size_t>(sentFrames_) * kFrame_samples);
  const std::size_t lost = silentFrames(heard);
  EXPECT_GT(lost, 0u);
  ASSERT_EQ(board_->stopDriver(), ResultCode::Ok);
  const std::string trace = traceText();
  EXPECT_NE(trace.find("ERRO: gravação da porta 1 perdeu " + board::audioio::RecordingHealth::seconds(lost) +
                       " s a partir de 00:00:0"),
            std::string::npos)
      << trace;
  EXPECT_EQ(trace.find("ERRO: as gravações das chamadas voltaram"), std::string::npos) << "good news is no error";
}
