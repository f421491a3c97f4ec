// SPDX-License-Identifier: BSD-3-Clause
#include <gmock/gmock.h>

#include "EngineFixture.h"

namespace board::media::testing {
namespace {

using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

using PlayAudioTest = EngineFixture;

// Follows plays on port 0 from the call to their end, comparing the exact samples sent with the
// clips queued. A play, replacement or stop is only queued by the call; its audio and its events
// come with the next step(). The cases cover how segments are joined and which memory a frame is
// sent from, clips that load late or fail, who holds a clip, and how a play is cut. Expected
// lengths follow from frames of 160 samples.
TEST_F(PlayAudioTest, PlayReturnsAtOnceAndItsAudioStartsWithTheNextFrame) {
  step();  // an idle attached line still gets a frame, of silence
  ASSERT_EQ(line->framesSent(), 1u);
  EXPECT_THAT(line->sentFrame(0), Each(0));

  const auto clip = markedClip(500, 0);
  engine.play(0, playOf({Segment::clip(clip)}, 1));
  EXPECT_EQ(line->framesSent(), 1u);
  EXPECT_THAT(listener.events(), IsEmpty());

  step();
  ASSERT_EQ(line->framesSent(), 2u);
  EXPECT_EQ(line->sentFrame(1), slice(*clip, 0, kFrame_samples));
}

// The first clip's 400 samples fill frames 0 and 1 and half of frame 2. The second clip supplies
// the other half, all of frame 3 and the first 80 samples of frame 4, which silence completes.
TEST_F(PlayAudioTest, AFrameLyingWholeInAClipIsSentFromTheClipAndOneAcrossClipsIsComposed) {
  const auto first = markedClip(400, 0);
  const auto second = markedClip(2 * kFrame_samples, 1000);
  engine.play(0, playOf({Segment::clip(first), Segment::clip(second)}, 3));
  step(5);
  EXPECT_THAT(listener.events(), ElementsAre(finishedEvent(0, 3, PlayEnd::Completed)));
  Pcm expected = *first;
  expected.insert(expected.end(), second->begin(), second->end());
  expected.resize(5 * kFrame_samples, 0);
  EXPECT_EQ(line->sent(), expected);

  // The addresses the frames were sent from tell a frame lent straight from a clip from one copied
  // together elsewhere; equal samples alone would not.
  const auto from = line->sentFrom();
  ASSERT_EQ(from.size(), 5u);
  EXPECT_EQ(from[0], first->data());
  EXPECT_EQ(from[1], first->data() + kFrame_samples);
  // Frame 2 used up the first 80 samples of the second clip, so frame 3 starts at sample 80.
  EXPECT_EQ(from[3], second->data() + (kFrame_samples - 80));
  // Frame 2 joins two clips and frame 4 joins a clip's end to silence, so neither may point into a
  // clip.
  for (const std::size_t composed : {2u, 4u})
    for (const auto& clip : {first, second})
      EXPECT_FALSE(from[composed] >= clip->data() && from[composed] < clip->data() + clip->size()) << composed;
}

TEST_F(PlayAudioTest, AClipStillLoadingIsWaitedForInSilenceThenPlayedWhole) {
  const auto first = markedClip(100, 0);
  const auto late = markedClip(300, 1000);
  const auto slot = ClipSlot::loading();
  engine.play(0, playOf({Segment::clip(first), Segment::awaited(slot), Segment::clip(first)}, 5));
  // Frame 0 holds the 100 samples of the first clip and 60 of silence; frames 1 and 2 are all
  // silence.
  step(3);
  EXPECT_THAT(listener.events(), IsEmpty()) << "a play waiting for its clip goes on";
  slot->publish(late);
  // The clip published between steps starts at the head of frame 3. Its 300 samples and the 100 of
  // the last clip fit in three frames, so four steps are enough.
  step(4);
  EXPECT_THAT(listener.events(), ElementsAre(finishedEvent(0, 5, PlayEnd::Completed)));
  Pcm expected = *first;
  expected.resize(3 * kFrame_samples, 0);  // the rest of the first frame and two more, in silence
  expected.insert(expected.end(), late->begin(), late->end());
  expected.insert(expected.end(), first->begin(), first->end());
  EXPECT_EQ(slice(line->sent(), 0, expected.size()), expected);
}

TEST_F(PlayAudioTest, AClipThatCannotBeDecodedEndsThePlayThere) {
  const auto first = markedClip(100, 0);
  const auto slot = ClipSlot::loading();
  engine.play(0, playOf({Segment::clip(first), Segment::awaited(slot), Segment::clip(markedClip(300, 1000))}, 6));
  step(2);
  slot->fail("não foi possível ler x.wav");
  step(2);
  // A failed slot ends the play instead of being skipped: the 300-sample clip behind it is never
  // heard, as the silence check below shows.
  EXPECT_THAT(listener.events(), ElementsAre(finishedEvent(0, 6, PlayEnd::Failed)));
  EXPECT_EQ(slice(line->sent(), 0, first->size()), *first);
  EXPECT_EQ(slice(line->sent(), first->size(), 4 * kFrame_samples - first->size()),
            silenceOf(4 * kFrame_samples - first->size()));
}

struct ConcatenationCase {
  const char* name;
  std::vector<Segment> segments;
};

class ConcatenationTest : public EngineFixture, public ::testing::WithParamInterface<ConcatenationCase> {};

TEST_P(ConcatenationTest, LineCarriesTheSegmentsBackToBackThenSilence) {
  const auto& segments = GetParam().segments;
  const Pcm expected = concatenation(segments);
  // Rounds up to whole frames: 531 samples need four and 320 need exactly two. An empty play would
  // come to zero, but it still takes one frame to be started and reported, hence the minimum of
  // one.
  const std::size_t framesWithAudio = std::max<std::size_t>(1, (expected.size() + kFrame_samples - 1) / kFrame_samples);

  engine.play(0, playOf(segments, 42));
  // Starts at 1 so that the last frame with audio is left for the step after the loop, which must
  // bring the end event.
  for (std::size_t frame = 1; frame < framesWithAudio; ++frame) {
    step();
    ASSERT_THAT(listener.events(), IsEmpty()) << "ended early, at frame " << frame;
  }
  step();
  EXPECT_THAT(listener.events(), ElementsAre(finishedEvent(0, 42, PlayEnd::Completed)));
  // Two frames past the end show that the line goes on with silence and that nothing of the play
  // is repeated.
  step(2);

  const Pcm sent = line->sent();
  ASSERT_EQ(sent.size(), (framesWithAudio + 2) * kFrame_samples);
  EXPECT_EQ(slice(sent, 0, expected.size()), expected);
  EXPECT_EQ(slice(sent, expected.size(), sent.size() - expected.size()), silenceOf(sent.size() - expected.size()));
  EXPECT_EQ(line->shortFrames(), 0u);
}

// The layouts put segment borders inside frames, let several short segments share one frame and
// mix in segments of zero length. In EndsOnAFrameBoundary the empty silence after 320 samples must
// not cost a third frame, so the play ends with the second.
INSTANTIATE_TEST_SUITE_P(
    Layouts, ConcatenationTest,
    ::testing::Values(ConcatenationCase{"ClipsNotDividingTheFrame",
                                        {Segment::clip(markedClip(37, 0)), Segment::clip(markedClip(160, 1000)),
                                         Segment::clip(markedClip(1, 2000)), Segment::clip(markedClip(333, 3000))}},
                      ConcatenationCase{"SilencesBetweenClips",
                                        {Segment::silence(50), Segment::clip(markedClip(200, 0)), Segment::silence(0),
                                         Segment::clip(markedClip(123, 1000)), Segment::silenceMs(30),
                                         Segment::clip(markedClip(7, 2000))}},
                      ConcatenationCase{"EndsOnAFrameBoundary",
                                        {Segment::clip(markedClip(320, 0)), Segment::silence(0)}},
                      ConcatenationCase{"EmptyClipsAmongOthers",
                                        {Segment::clip(markedClip(0, 0)), Segment::clip(markedClip(10, 1000)),
                                         Segment::clip(markedClip(0, 2000))}},
                      ConcatenationCase{"NothingAtAll", {}}),
    [](const auto& tested) { return std::string(tested.param.name); });

TEST_F(PlayAudioTest, ClipIsSharedWhilePlayingAndLetGoWhenDone) {
  const auto clip = markedClip(200, 0);
  engine.play(0, playOf({Segment::clip(clip)}, 1));
  step();
  // One reference is the test's own and the other belongs to the play; the samples themselves are
  // not copied.
  EXPECT_EQ(clip.use_count(), 2);
  step();
  // The 200 samples end in the second frame, and the play's reference must be gone by then,
  // without waiting for another play to replace it.
  EXPECT_EQ(clip.use_count(), 1);
}

TEST_F(PlayAudioTest, NewPlayReplacesTheOldFromTheNextFrameAfterAShortRamp) {
  constexpr Sample kLevel = 10000;
  const auto first = levelClip(1000, kLevel);
  const auto second = markedClip(500, 3000);
  engine.play(0, playOf({Segment::clip(first)}, 1));
  step(2);

  engine.play(0, playOf({Segment::clip(second)}, 2));
  // The old play is not reported as replaced from within the call; that comes with the frame that
  // makes the change.
  EXPECT_THAT(listener.events(), IsEmpty());
  step();
  EXPECT_THAT(listener.takeEvents(), ElementsAre(finishedEvent(0, 1, PlayEnd::Replaced)));

  const Pcm frame = line->sentFrame(2);
  const Pcm ramp = slice(frame, 0, kCutRamp_samples);
  EXPECT_LT(ramp.front(), kLevel);
  EXPECT_GT(ramp.back(), 0);
  // Sorted when read backwards means that no sample is higher than the one before it.
  EXPECT_TRUE(std::is_sorted(ramp.rbegin(), ramp.rend())) << "ramp must fall";

  step(4);
  EXPECT_THAT(listener.events(), ElementsAre(finishedEvent(0, 2, PlayEnd::Completed)));
  const Pcm sent = line->sent();
  // The new clip begins right after the ramp, within the same frame, and loses none of its samples
  // to it.
  EXPECT_EQ(slice(sent, 2 * kFrame_samples + kCutRamp_samples, second->size()), *second);
}

TEST_F(PlayAudioTest, PlayCutBetweenClipsNeedsNoRamp) {
  // After one frame each of these has sent exactly its first 160-sample clip.
  const std::vector<std::vector<Segment>> cutPoints = {
      {Segment::clip(markedClip(160, 0)), Segment::silence(1000)},
      {Segment::clip(markedClip(160, 0)), Segment::clip(markedClip(300, 1000))},
  };
  std::size_t frame = 0;
  for (const auto& segments : cutPoints) {
    const auto next = markedClip(kFrame_samples, 3000);  // done within its frame, so it leaves no cut behind
    engine.play(0, playOf(segments, 1));
    step();
    engine.play(0, playOf({Segment::clip(next)}, 2));
    step();
    // The cut falls where a clip has just ended, so no waveform is broken off and the new clip
    // starts at the first sample of the frame.
    EXPECT_EQ(line->sentFrame(frame + 1), slice(*next, 0, kFrame_samples));
    // Each round sends two frames, one of the play that is cut and one of its replacement.
    frame += 2;
  }
}

TEST_F(PlayAudioTest, StopPlayRampsDownThenSilence) {
  engine.play(0, playOf({Segment::clip(levelClip(8000, 9000))}, 5));
  step();
  engine.stopPlay(0);
  step(2);
  EXPECT_THAT(listener.events(), ElementsAre(finishedEvent(0, 5, PlayEnd::Stopped)));
  const Pcm frame = line->sentFrame(1);
  // The clip is far from its end after one frame, so the fall seen here comes from the stop.
  EXPECT_THAT(slice(frame, 0, kCutRamp_samples), Each(::testing::AllOf(::testing::Gt(0), ::testing::Lt(9000))));
  EXPECT_EQ(slice(frame, kCutRamp_samples, kFrame_samples - kCutRamp_samples),
            silenceOf(kFrame_samples - kCutRamp_samples));
  EXPECT_THAT(line->sentFrame(2), Each(0));
}

TEST_F(PlayAudioTest, StopPlayWhenIdleReportsNothing) {
  // With no play to end, the stop must not produce an event, and the line still gets its frame.
  engine.stopPlay(0);
  step();
  EXPECT_THAT(listener.events(), IsEmpty());
  EXPECT_EQ(line->framesSent(), 1u);
}

}  // namespace
}  // namespace board::media::testing
