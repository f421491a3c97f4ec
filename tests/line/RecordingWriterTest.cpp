// SPDX-License-Identifier: BSD-3-Clause
// Recordings written off the media thread: every frame in order, the file closed once the call
// ended, and a disk that falls behind reported instead of a silently short file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "../support/TempFolder.h"
#include "../support/WavFiles.h"
#include "audioio/RecordingWriter.h"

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

TEST_F(RecordingWriterTest, ADiskThatFallsBehindIsReported) {
  RecordingWriter writer;
  auto track = writer.add(opened(2));
  const Pcm frame(kFrame_samples, 7);
  // Far more than the buffer holds, faster than any writer drains it.
  const Pcm heard(kFrame_samples, -3);
  for (std::size_t n = 0; n < 2 * RecordingTrack::kBuffer_samples / kFrame_samples; ++n)
    if (track->pushHeard(heard)) track->pushSent(frame);
  track->finish();
  writer.flush();
  EXPECT_NE(track->error().find("não foi gravada"), std::string::npos);
  // What fitted is kept, in whole frames, each half on its own channel.
  const Pcm sentChannel = testsupport::readWav(track->path(), 0);
  EXPECT_FALSE(sentChannel.empty());
  EXPECT_EQ(sentChannel.size() % kFrame_samples, 0u);
  EXPECT_EQ(sentChannel, Pcm(sentChannel.size(), 7));
  EXPECT_EQ(testsupport::readWav(track->path(), 1), Pcm(sentChannel.size(), -3));
}

TEST_F(RecordingWriterTest, TheWriterClosesWhatIsLeftWhenItGoes) {
  fs::path path;
  {
    RecordingWriter writer;
    auto track = writer.add(opened(3));
    track->pushHeard(Pcm(kFrame_samples, 5));
    track->pushSent(Pcm(kFrame_samples, 5));
    path = track->path();
  }
  EXPECT_EQ(testsupport::readWav(path).size(), static_cast<std::size_t>(kFrame_samples));
}
