// SPDX-License-Identifier: BSD-3-Clause
#include <gtest/gtest.h>

#include <functional>

#include "fakes/RecordingListener.h"
#include "fakes/RecordingPortIo.h"
#include "media/MediaEngine.h"
#include "media/MediaError.h"
#include "media/SteppedClock.h"

namespace board::media::testing {
namespace {

// Checks that the engine refuses bad arguments with a MediaError carrying the right code, and that
// a refused call leaves nothing behind. Each case pairs a call with its expected code, and one
// parameterised test runs them all against a fresh two-port engine. Two plain tests cover refusals
// that need no running engine: a clip without samples and a negative port count.
struct RefusedCall {
  // Becomes the test's name suffix, so it must be unique and hold letters and digits, no spaces or
  // dashes.
  const char* name;
  std::function<void(MediaEngine&)> call;
  MediaErrc expected;
};

class RefusedCallTest : public ::testing::TestWithParam<RefusedCall> {
 protected:
  SteppedClock clock;
  RecordingListener listener;
  // Declared last because it is built on the clock and the listener, which must outlive it.
  MediaEngine engine{2, clock, listener};
};

TEST_P(RefusedCallTest, ThrowsItsCodeAndQueuesNothing) {
  engine.start();
  try {
    GetParam().call(engine);
    // FAIL records the failure and returns from the test; it does not throw, so the handler below
    // sees the engine's own errors.
    FAIL() << "accepted";
  } catch (const MediaError& e) {
    EXPECT_EQ(e.code(), GetParam().expected);
    EXPECT_STRNE(e.what(), "");
  }
  // Runs one frame so that anything queued despite the refusal would surface as an event.
  ASSERT_TRUE(clock.step());
  EXPECT_TRUE(listener.events().empty());
}

// Valid in itself with the default mask, so a case fails for the one argument it spoils.
PlayRequest anyPlay(DtmfMask keys = 0) { return PlayRequest{{Segment::silence(10)}, keys, 1}; }

// With two ports, 2 is the first number out of range. Keys run from 0 to 15, so 16 and the mask
// bit 1 << 16 are the first values beyond them.
INSTANTIATE_TEST_SUITE_P(
    Calls, RefusedCallTest,
    ::testing::Values(
        RefusedCall{"PlayOnNegativePort", [](MediaEngine& e) { e.play(-1, anyPlay()); }, MediaErrc::PortOutOfRange},
        RefusedCall{"PlayPastLastPort", [](MediaEngine& e) { e.play(2, anyPlay()); }, MediaErrc::PortOutOfRange},
        RefusedCall{"AttachPastLastPort", [](MediaEngine& e) { e.attach(2, std::make_shared<RecordingPortIo>()); },
                    MediaErrc::PortOutOfRange},
        RefusedCall{"DetachPastLastPort", [](MediaEngine& e) { e.detach(5); }, MediaErrc::PortOutOfRange},
        RefusedCall{"StopPlayPastLastPort", [](MediaEngine& e) { e.stopPlay(2); }, MediaErrc::PortOutOfRange},
        RefusedCall{"AttachWithoutLine", [](MediaEngine& e) { e.attach(0, nullptr); }, MediaErrc::MissingPortIo},
        RefusedCall{"KeyAboveD", [](MediaEngine& e) { e.injectDigit(0, 16); }, MediaErrc::DigitOutOfRange},
        RefusedCall{"NegativeKey", [](MediaEngine& e) { e.injectDigit(0, -1); }, MediaErrc::DigitOutOfRange},
        RefusedCall{"TerminationMaskBeyondSixteenKeys", [](MediaEngine& e) { e.play(0, anyPlay(1u << 16)); },
                    MediaErrc::BadTerminationDigits}),
    [](const auto& tested) { return std::string(tested.param.name); });

TEST(SegmentTest, ClipWithoutPcmIsRefused) {
  try {
    (void)Segment::clip(nullptr);
    FAIL() << "accepted";
  } catch (const MediaError& e) {
    EXPECT_EQ(e.code(), MediaErrc::MissingClip);
  }
}

TEST(MediaEngineTest, NegativePortCountIsRefused) {
  SteppedClock clock;
  RecordingListener listener;
  EXPECT_THROW(MediaEngine(-1, clock, listener), MediaError);
}

}  // namespace
}  // namespace board::media::testing
