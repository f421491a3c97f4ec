// SPDX-License-Identifier: BSD-3-Clause
// Recordings written off the media thread: every frame in order, also where the queue wraps
// round, the file always saying what it holds, closed once the call ended, and a disk that falls
// behind or fills up reported instead of a silently short file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>

#include "../support/TempFolder.h"
#include "../support/WavFiles.h"
#include "TalkingCall.h"
#include "audioio/RecordingWriter.h"
#include "media/SteppedClock.h"

namespace fs = std::filesystem;
using namespace board;
using namespace board::audioio;

namespace {

class RecordingWriterTest : public ::testing::Test {
 protected:
  // Not there yet: the writer makes it.
  void SetUp() override { folder_ = temp_.path() / "gravacoes"; }
  CallRecorder opened(int port) {
    CallRecorder r;
    EXPECT_TRUE(r.open(folder_, port, std::chrono::system_clock::now()));
    return r;
  }
  testsupport::TempFolder temp_{"ktx-recwriter"};
  fs::path folder_;
};

bool startsWith(const Pcm& whole, const Pcm& start) {
  return start.size() <= whole.size() && std::equal(start.begin(), start.end(), whole.begin());
}

}  // namespace

TEST_F(RecordingWriterTest, WritesEveryFrameInOrderAndClosesWhenTheCallEnds) {
  RecordingWriter writer;
  auto track = writer.add(opened(1));
  Pcm sent, heard;
  // As many frames as the queue holds, queued before the writer looks.
  const auto frames = static_cast<int>(RecordingTrack::kBuffer_samples / (2 * kFrame_samples));
  for (int f = 0; f < frames; ++f) {
    const Pcm sentFrame(kFrame_samples, static_cast<Sample>(f * 10));
    // Every third frame nothing came in from the line: silence on that channel.
    const bool nothingHeard = f % 3 == 2;
    const Pcm heardFrame(kFrame_samples, nothingHeard ? Sample{0} : static_cast<Sample>(-f - 1));
    track->pushHeard(nothingHeard ? std::span<const Sample>() : std::span<const Sample>(heardFrame));
    // The writer may come between a frame's two halves.
    if (f == 7 || f == 8) writer.flush();
    track->pushSent(sentFrame);
    sent.insert(sent.end(), sentFrame.begin(), sentFrame.end());
    heard.insert(heard.end(), heardFrame.begin(), heardFrame.end());
  }
  track->finish();
  writer.flush();
  EXPECT_EQ(testsupport::readWav(track->path(), 0), sent);
  EXPECT_EQ(testsupport::readWav(track->path(), 1), heard);
  EXPECT_TRUE(track->error().empty());
}

TEST_F(RecordingWriterTest, ADiscardedRecordingLeavesNoFile) {
  RecordingWriter writer;
  auto track = writer.add(opened(4));
  track->discard();
  writer.flush();
  EXPECT_FALSE(fs::exists(track->path()));
}

TEST_F(RecordingWriterTest, FramesAFullQueueLostAreSilenceInTheFile) {
  // Its passes wait for steps that never come: nothing takes the queue till flush().
  RecordingWriter writer(std::make_unique<media::SteppedClock>());
  auto track = writer.add(opened(2));
  const Pcm frame(kFrame_samples, 7);
  const Pcm heard(kFrame_samples, -3);
  const std::size_t pushed = 2 * RecordingTrack::kQueue_frames;
  std::size_t kept = 0;
  for (std::size_t n = 0; n < pushed; ++n)
    if (track->pushHeard(heard)) {
      track->pushSent(frame);
      ++kept;
    }
  ASSERT_EQ(kept, RecordingTrack::kQueue_frames);
  track->finish();
  writer.flush();
  EXPECT_NE(track->error().find("não foi gravada"), std::string::npos);
  // What fitted, then silence for as long as the lost frames lasted: the file keeps the call's time.
  Pcm sent(kept * kFrame_samples, 7), heardBack(kept * kFrame_samples, -3);
  sent.resize(pushed * kFrame_samples, 0);
  heardBack.resize(pushed * kFrame_samples, 0);
  EXPECT_EQ(testsupport::readWav(track->path(), 0), sent);
  EXPECT_EQ(testsupport::readWav(track->path(), 1), heardBack);
}

TEST_F(RecordingWriterTest, TheWriterClosesWhatIsLeftWhenItGoes) {
  fs::path path;
  {
    RecordingWriter writer;
    auto track = writer.add(opened(3));
    // What was heard stays where it lies until the frame is sent, as on the media thread.
    const Pcm heard(kFrame_samples, 5);
    track->pushHeard(heard);
    track->pushSent(Pcm(kFrame_samples, 5));
    path = track->path();
  }
  EXPECT_EQ(testsupport::readWav(path).size(), static_cast<std::size_t>(kFrame_samples));
}

TEST_F(RecordingWriterTest, AQueueThatWrapsRoundIsWrittenWholeAndInOrder) {
  // Its passes wait for steps that never come: only flush() writes.
  RecordingWriter writer(std::make_unique<media::SteppedClock>());
  auto track = writer.add(opened(5));
  TalkingCall call(*track);
  call.frames(30);
  writer.flush();
  // The queue begins part way along now: these go round its end and fill it to the last frame.
  call.frames(RecordingTrack::kQueue_frames);
  EXPECT_FALSE(call.frame()) << "a frame beyond a full queue is lost whole";
  writer.flush();
  // Room again once the writer has freed it; the lost frame is silence in the file.
  call.sent.insert(call.sent.end(), kFrame_samples, 0);
  call.heard.insert(call.heard.end(), kFrame_samples, 0);
  call.frames(10);
  track->finish();
  writer.flush();
  EXPECT_EQ(testsupport::readWav(track->path(), 0), call.sent);
  EXPECT_EQ(testsupport::readWav(track->path(), 1), call.heard);
  EXPECT_THAT(track->error(), ::testing::HasSubstr("não foi gravada"));
}

TEST_F(RecordingWriterTest, ThePassesWriteAQuarterSecondOrMoreAndTheOpenFileAlwaysSaysWhatItHolds) {
  auto pace = std::make_unique<media::SteppedClock>();
  auto* passes = pace.get();
  RecordingWriter writer(std::move(pace));
  auto track = writer.add(opened(6));
  TalkingCall call(*track);
  std::size_t written_frames = 0;
  for (int f = 1; f <= 200; ++f) {
    call.frames(1);
    // A pass every 2.5 frames, as the writer's 50 ms in real time.
    if (f % 5 != 2 && f % 5 != 0) continue;
    ASSERT_TRUE(passes->step(1));
    writer.waitForDisk();
    // As a program killed now would leave it: libsndfile reads it, its header true to all the
    // audio in the file, which is the call's from its start.
    const Pcm sent = testsupport::readWav(track->path(), 0);
    ASSERT_EQ(fs::file_size(track->path()), CallRecorder::kHeader_bytes + sent.size() * CallRecorder::kFrame_bytes);
    ASSERT_TRUE(startsWith(call.sent, sent));
    ASSERT_TRUE(startsWith(call.heard, testsupport::readWav(track->path(), 1)));
    ASSERT_EQ(sent.size() % kFrame_samples, 0u);
    // kWriteFrom_frames or more at a time, and never as far behind as the queue is long.
    const std::size_t frames = sent.size() / kFrame_samples;
    ASSERT_TRUE(frames == written_frames || frames >= written_frames + RecordingTrack::kWriteFrom_frames)
        << frames << " frames after " << written_frames;
    ASSERT_LT(static_cast<std::size_t>(f) - frames, RecordingTrack::kQueue_frames);
    written_frames = frames;
  }
  EXPECT_GT(written_frames, 0u);
  track->finish();
  ASSERT_TRUE(passes->step(1));
  writer.waitForDisk();
  EXPECT_EQ(testsupport::readWav(track->path(), 0), call.sent);
  EXPECT_EQ(testsupport::readWav(track->path(), 1), call.heard);
  EXPECT_TRUE(track->error().empty()) << track->error();
}

// A file-size limit stands in for a full disk: the third write of a call stops part way.
TEST_F(RecordingWriterTest, ADiskThatFillsUpKeepsTheWritesBeforeAndSaysSo) {
  const auto fillTheDisk = [this] {
    constexpr std::size_t kWrite_bytes =
        RecordingTrack::kWriteFrom_frames * kFrame_samples * CallRecorder::kFrame_bytes;
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit small{CallRecorder::kHeader_bytes + 2 * kWrite_bytes + kWrite_bytes / 2, RLIM_INFINITY};
    if (::setrlimit(RLIMIT_FSIZE, &small) != 0) std::_Exit(2);
    auto pace = std::make_unique<media::SteppedClock>();
    auto* passes = pace.get();
    RecordingWriter writer(std::move(pace));
    auto track = writer.add(opened(7));
    TalkingCall call(*track);
    for (int write = 0; write < 4; ++write) {
      call.frames(RecordingTrack::kWriteFrom_frames);
      if (!passes->step(1)) std::_Exit(3);
      writer.waitForDisk();
    }
    track->finish();
    writer.flush();
    const auto kept = static_cast<std::ptrdiff_t>(2 * RecordingTrack::kWriteFrom_frames * kFrame_samples);
    const Pcm sent = testsupport::readWav(track->path(), 0);
    const Pcm heard = testsupport::readWav(track->path(), 1);
    const bool whole = sent == Pcm(call.sent.begin(), call.sent.begin() + kept) &&
                       heard == Pcm(call.heard.begin(), call.heard.begin() + kept) &&
                       fs::file_size(track->path()) == CallRecorder::kHeader_bytes + 2 * kWrite_bytes;
    const bool reported = track->error().find("não foi possível gravar em " + track->path().string()) == 0;
    std::fprintf(stderr, "%zu samples kept; error: %s\n", sent.size(), track->error().c_str());
    std::_Exit(whole && reported ? 0 : 4);
  };
  EXPECT_EXIT(fillTheDisk(), ::testing::ExitedWithCode(0), "");
}

// No line hands over part of a frame, but one would be kept, silence making up the rest.
TEST_F(RecordingWriterTest, PartOfAFrameIsKeptWithSilenceForTheRest) {
  RecordingWriter writer(std::make_unique<media::SteppedClock>());
  auto track = writer.add(opened(8));
  const Pcm part(kFrame_samples / 4, 9);
  const Pcm whole(kFrame_samples, 4);
  Pcm partThenSilence = part;
  partThenSilence.resize(kFrame_samples, 0);
  ASSERT_TRUE(track->pushHeard(part));
  track->pushSent(whole);
  ASSERT_TRUE(track->pushHeard(whole));
  track->pushSent(part);
  track->finish();
  writer.flush();
  Pcm sent = whole, heard = partThenSilence;
  sent.insert(sent.end(), partThenSilence.begin(), partThenSilence.end());
  heard.insert(heard.end(), whole.begin(), whole.end());
  EXPECT_EQ(testsupport::readWav(track->path(), 0), sent);
  EXPECT_EQ(testsupport::readWav(track->path(), 1), heard);
}
