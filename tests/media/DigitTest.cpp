// SPDX-License-Identifier: BSD-3-Clause
#include <gmock/gmock.h>

#include "EngineFixture.h"

namespace board::media::testing {
namespace {

using ::testing::Each;
using ::testing::ElementsAre;

// Checks what a key does to the port it arrives on: it is reported to the listener, and it ends
// the current play if the play's mask holds it. Tests built on DigitTest run once per source, and
// press() hides whether the key was injected into the engine or heard in an incoming frame, so
// both routes must give the same events in the same frame. The DetectionTest cases then cover when
// the detector runs and how the two sources combine.
enum class KeySource { Injected, HeardOnTheLine };

class DigitTest : public EngineFixture, public ::testing::WithParamInterface<KeySource> {
 protected:
  // The key reaches the engine on the next frame, either way.
  void press(char key) {
    // The lookup result is dereferenced unchecked, so tests may press only characters that are
    // DTMF keys.
    const int value = *dtmfValueOf(key);
    if (GetParam() == KeySource::Injected)
      engine.injectDigit(0, value);
    else
      line->queueIncoming(keyFrame(value));
  }
};

TEST_P(DigitTest, TerminationKeyEndsThePlayWithinTheFrame) {
  constexpr Sample kLevel = 12000;
  engine.play(0, playOf({Segment::clip(levelClip(8000, kLevel))}, 7, *dtmfMaskOf("#*")));
  // Frames 0 and 1 carry the clip, so the key is handled in frame 2, well inside its 8000 samples.
  step(2);
  press('#');
  step();
  EXPECT_THAT(listener.events(), ElementsAre(digitEvent(0, 11), finishedEvent(0, 7, PlayEnd::Terminated)));

  const Pcm frame = line->sentFrame(2);
  // With a constant clip level, a sample strictly between zero and that level can only come from
  // the ramp.
  EXPECT_THAT(slice(frame, 0, kCutRamp_samples), Each(::testing::AllOf(::testing::Gt(0), ::testing::Lt(kLevel))));
  EXPECT_EQ(slice(frame, kCutRamp_samples, kFrame_samples - kCutRamp_samples),
            silenceOf(kFrame_samples - kCutRamp_samples));
  step();
  EXPECT_THAT(line->sentFrame(3), Each(0));
}

TEST_P(DigitTest, OtherKeyIsReportedAndThePlayGoesOn) {
  const auto clip = markedClip(800, 0);
  engine.play(0, playOf({Segment::clip(clip)}, 7, *dtmfMaskOf("#")));
  step();
  press('5');
  // The 800 samples fill exactly five frames, one before the key and four from it on, so the play
  // completes in the last of these steps.
  step(4);
  EXPECT_THAT(listener.events(), ElementsAre(digitEvent(0, 5), finishedEvent(0, 7, PlayEnd::Completed)));
  EXPECT_EQ(slice(line->sent(), 0, clip->size()), *clip);
}

TEST_P(DigitTest, KeysAreReportedWhenNothingPlays) {
  press('A');
  step();
  EXPECT_THAT(listener.events(), ElementsAre(digitEvent(0, 12)));
}

INSTANTIATE_TEST_SUITE_P(BothSources, DigitTest, ::testing::Values(KeySource::Injected, KeySource::HeardOnTheLine),
                         [](const auto& tested) {
                           return tested.param == KeySource::Injected ? "Injected" : "HeardOnTheLine";
                         });

using DetectionTest = EngineFixture;

TEST_F(DetectionTest, DetectorRunsOnlyOnFramesTheLineDelivers) {
  step(2);
  // The line had nothing to deliver in these two frames, so the detector must not have been
  // called, not even with silence.
  EXPECT_EQ(detector(0).framesProcessed(), 0);
  line->queueIncoming(Pcm(kFrame_samples, 5));
  step(2);
  // Two frames ran but only the first found something queued.
  EXPECT_EQ(detector(0).framesProcessed(), 1);
}

TEST_F(DetectionTest, KeyInjectedAndKeyHeardInOneFrameAreBothReportedInjectedFirst) {
  engine.injectDigit(0, 1);
  line->queueIncoming(keyFrame(2));
  step();
  EXPECT_THAT(listener.events(), ElementsAre(digitEvent(0, 1), digitEvent(0, 2)));
}

TEST_F(DetectionTest, TerminationKeyInTheFrameAPlayStartsEndsItBeforeAnyAudio) {
  engine.play(0, playOf({Segment::clip(markedClip(500, 0))}, 3, *dtmfMaskOf("0")));
  engine.injectDigit(0, 0);
  step();
  // The play and the key are both queued before the step. The play must still be started and
  // reported as ended, but none of its audio went out, so there is nothing to ramp down.
  EXPECT_THAT(listener.events(), ElementsAre(digitEvent(0, 0), finishedEvent(0, 3, PlayEnd::Terminated)));
  EXPECT_THAT(line->sentFrame(0), Each(0));
}

}  // namespace
}  // namespace board::media::testing
