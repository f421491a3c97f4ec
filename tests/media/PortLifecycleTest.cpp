// SPDX-License-Identifier: BSD-3-Clause
#include <gmock/gmock.h>

#include "EngineFixture.h"

namespace board::media::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

using PortLifecycleTest = EngineFixture;

// Steps the engine frame by frame and checks what detaching, replacing, stopping and restarting do
// to a port's plays, digits and line. Requests are issued between steps; the tests then compare
// the listener's events, in order, and the number of frames the line got. The last test builds its
// own engine with 64 ports and compares what each line was sent, sample by sample.
TEST_F(PortLifecycleTest, DetachStopsThePlayAndTheLineHearsNothingMore) {
  engine.play(0, playOf({Segment::clip(markedClip(4000, 0))}, 9));
  step(2);
  const int resetsBefore = detector(0).resets();
  engine.detach(0);
  // Injected after the detach, so it must leave no digit event: the list below holds the stopped
  // play alone.
  engine.injectDigit(0, 4);
  step(3);
  EXPECT_THAT(listener.events(), ElementsAre(finishedEvent(0, 9, PlayEnd::Stopped)));
  EXPECT_EQ(line->framesSent(), 2u);
  EXPECT_EQ(detector(0).resets(), resetsBefore + 1);

  engine.attach(0, line);  // the next call must not hear keys from the last one
  step();
  EXPECT_EQ(line->framesSent(), 3u);
  // Still the one event from before: digit 4 was dropped at the detached port, not kept for the
  // next attach.
  EXPECT_EQ(listener.events().size(), 1u);
}

TEST_F(PortLifecycleTest, PortNotAttachedSendsNothingAndItsPlaysEndAtOnce) {
  auto other = std::make_shared<RecordingPortIo>();
  engine.attach(1, other);
  // No step lies between attach and detach, so the line gets no frame at all. Port 2 below covers
  // the port that never had a line.
  engine.detach(1);
  engine.play(1, playOf({Segment::clip(markedClip(400, 0))}, 4));
  engine.play(2, playOf({Segment::clip(markedClip(400, 0))}, 5));
  step(3);
  EXPECT_EQ(other->framesSent(), 0u);
  EXPECT_THAT(listener.events(),
              ElementsAre(finishedEvent(1, 4, PlayEnd::Stopped), finishedEvent(2, 5, PlayEnd::Stopped)));
}

TEST_F(PortLifecycleTest, EventsComeInTheOrderThingsHappened) {
  const DtmfMask star = *dtmfMaskOf("*");
  // 100 samples fit in one frame, so this play completes within the first step, before play 2 is
  // queued.
  engine.play(0, playOf({Segment::clip(markedClip(100, 0))}, 1));
  step();
  engine.play(0, playOf({Segment::clip(markedClip(4000, 0))}, 2, star));
  step();
  engine.play(0, playOf({Segment::clip(markedClip(4000, 0))}, 3, star));
  engine.injectDigit(0, 3);
  step();
  engine.injectDigit(0, 10);
  // Digit 10 is injected before this play, yet the expected list has play 3 replaced first and the
  // digit after it. Both fall into the same step.
  engine.play(0, playOf({Segment::clip(markedClip(4000, 0))}, 4));
  step();
  engine.stopPlay(0);
  step();
  EXPECT_THAT(
      listener.events(),
      ElementsAre(finishedEvent(0, 1, PlayEnd::Completed), finishedEvent(0, 2, PlayEnd::Replaced), digitEvent(0, 3),
                  finishedEvent(0, 3, PlayEnd::Replaced), digitEvent(0, 10), finishedEvent(0, 4, PlayEnd::Stopped)));
}

TEST_F(PortLifecycleTest, StopEndsPlaysAndStartResumesServingTheLines) {
  engine.play(0, playOf({Segment::clip(markedClip(4000, 0))}, 1));
  step(2);
  engine.play(1, playOf({Segment::clip(markedClip(400, 0))}, 2));  // still queued at stop
  engine.stop();
  engine.stop();
  EXPECT_FALSE(engine.running());
  // The play still queued on port 1 is reported before the one running on port 0. The second stop
  // adds no event, and taking the events here leaves the list empty for the restart.
  EXPECT_THAT(listener.takeEvents(),
              ElementsAre(finishedEvent(1, 2, PlayEnd::Stopped), finishedEvent(0, 1, PlayEnd::Stopped)));
  EXPECT_FALSE(clock.step()) << "no frame may run while stopped";
  EXPECT_EQ(line->framesSent(), 2u);

  const auto clip = markedClip(300, 2000);
  // Queued while the engine is stopped, and kept: its samples start with the first frame after the
  // restart, the third the line gets in all.
  engine.play(0, playOf({Segment::clip(clip)}, 3));
  engine.start();
  engine.start();
  step(2);
  EXPECT_TRUE(engine.running());
  EXPECT_EQ(line->framesSent(), 4u);
  EXPECT_EQ(slice(line->sent(), 2 * kFrame_samples, clip->size()), *clip);
  EXPECT_THAT(listener.events(), ElementsAre(finishedEvent(0, 3, PlayEnd::Completed)));
}

TEST(ManyPortsTest, EveryPortGetsItsOwnAudio) {
  constexpr int kPortCount = 64;
  SteppedClock clock;
  RecordingListener listener;
  MediaEngine engine(kPortCount, clock, listener);
  std::vector<std::shared_ptr<RecordingPortIo>> lines;
  std::vector<PcmPtr> clips;
  engine.start();
  for (int port = 0; port < kPortCount; ++port) {
    lines.push_back(std::make_shared<RecordingPortIo>());
    // The remainder keeps the largest sample at 29000 + 1000 = 30000. Ports 30 apart share a base,
    // but their silence and clip lengths differ, so swapped audio would still show.
    clips.push_back(markedClip(100 + 37 * static_cast<std::size_t>(port), 1000 * (port % 30)));
    engine.attach(port, lines.back());
    engine.play(port, playOf({Segment::silence(static_cast<std::size_t>(port)), Segment::clip(clips.back())},
                             static_cast<std::uint64_t>(port)));
  }
  ASSERT_TRUE(clock.step(18));  // the longest, 63 + 2431 samples, needs 16 frames

  const auto events = listener.events();
  ASSERT_EQ(events.size(), static_cast<std::size_t>(kPortCount));
  for (int port = 0; port < kPortCount; ++port) {
    SCOPED_TRACE(port);
    const auto index = static_cast<std::size_t>(port);
    const Pcm expected = concatenation({Segment::silence(index), Segment::clip(clips[index])});
    const Pcm sent = lines[index]->sent();
    ASSERT_EQ(sent.size(), 18 * kFrame_samples);
    EXPECT_EQ(slice(sent, 0, expected.size()), expected);
    EXPECT_EQ(slice(sent, expected.size(), sent.size() - expected.size()), silenceOf(sent.size() - expected.size()));
    // The order of events between ports is left open. Each play's id is its port number, so with
    // the count checked above, finding every port's event means exactly one each.
    EXPECT_NE(std::find(events.begin(), events.end(), finishedEvent(port, index, PlayEnd::Completed)), events.end());
  }
}

}  // namespace
}  // namespace board::media::testing
