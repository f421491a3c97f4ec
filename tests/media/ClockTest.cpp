// SPDX-License-Identifier: BSD-3-Clause
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "media/FrameDeadlines.h"
#include "media/RealClock.h"
#include "media/SteppedClock.h"

namespace board::media {
namespace {

using namespace std::chrono_literals;

// Tests frame timing at three levels. FrameDeadlines is fed made-up time points, so its lateness
// and skipping are checked exactly and without sleeping; SetUp restarts it so that the first
// deadline is the origin itself. RealClock is then run against the steady clock to check waiting,
// stopping and starting again. SteppedClock is driven by hand, with a second thread playing the
// engine that takes the granted frames.
class FrameDeadlinesTest : public ::testing::Test {
 protected:
  FrameDeadlines::TimePoint origin{std::chrono::seconds(100)};
  FrameDeadlines deadlines{20ms, 3};
  void SetUp() override { deadlines.restart(origin); }
};

// Deadlines are counted from the origin, not from the last wake-up. Waking 3 ms late 50 times
// therefore leaves frame 49 due at 980 ms, where adding up the lateness would have moved it to
// 1127 ms.
TEST_F(FrameDeadlinesTest, WakingLateEachTimeDoesNotShiftLaterDeadlines) {
  for (int frame = 0; frame < 50; ++frame) {
    const auto due = origin + frame * 20ms;
    EXPECT_EQ(deadlines.next(), due);
    EXPECT_EQ(deadlines.claim(due + 3ms), 3ms);
    EXPECT_EQ(deadlines.claimedDeadline(), due);
  }
  EXPECT_EQ(deadlines.skippedFrames(), 0u);
}

TEST_F(FrameDeadlinesTest, SomewhatBehindCatchesUpFrameByFrame) {
  // The backlog is still under three 20 ms periods, so no deadline is dropped: the first claim
  // takes the one at 0 ms, and the second, 1 ms later, takes the one at 20 ms and is 36 ms late.
  EXPECT_EQ(deadlines.claim(origin + 55ms), 55ms);
  EXPECT_EQ(deadlines.claim(origin + 56ms), 36ms);
  EXPECT_EQ(deadlines.skippedFrames(), 0u);
}

TEST_F(FrameDeadlinesTest, FarBehindSkipsWholeFramesInsteadOfBursting) {
  // The ten deadlines from 0 to 180 ms are given up and the one at 200 ms is claimed, which leaves
  // a lateness of 5 ms instead of 205.
  EXPECT_EQ(deadlines.claim(origin + 205ms), 5ms);
  EXPECT_EQ(deadlines.skippedFrames(), 10u);
  EXPECT_EQ(deadlines.claimedDeadline(), origin + 200ms);
  EXPECT_EQ(deadlines.next(), origin + 220ms);
}

TEST(RealClockTest, StopReleasesAWaitingThreadAndStartRearmsIt) {
  RealClock clock;
  clock.start();
  std::atomic<int> ticks{0};
  std::thread waiter([&] {
    while (clock.waitNextFrame()) ++ticks;
  });
  while (ticks == 0) std::this_thread::yield();
  // At least one tick has been counted by now, so the waiter is known to be in its loop when the
  // stop comes.
  clock.stop();
  waiter.join();  // hangs here if stop() does not wake the wait

  clock.start();
  EXPECT_TRUE(clock.waitNextFrame());
}

TEST(RealClockTest, AWaitWithinTheFrameEndsNoSoonerThanItsSlotAndAtOnceWhenStopped) {
  // A period this long keeps the slots at 5, 200 and 300 ms inside one frame.
  RealClock clock(std::chrono::milliseconds(1000));
  clock.start();
  ASSERT_TRUE(clock.waitNextFrame());
  const auto tick = clock.lastDeadline();
  ASSERT_TRUE(clock.waitWithinFrame(5ms));
  EXPECT_GE(std::chrono::steady_clock::now(), tick + 5ms);
  // A slot already past returns at once, as slots count from the tick and not from the call; a
  // stopped clock, however far its slot.
  ASSERT_TRUE(clock.waitWithinFrame(300ms));
  const auto past = std::chrono::steady_clock::now();
  EXPECT_TRUE(clock.waitWithinFrame(200ms));
  // Counting the slot from the call would take 200 ms and break this bound.
  EXPECT_LT(std::chrono::steady_clock::now() - past, 100ms);
  clock.stop();
  EXPECT_FALSE(clock.waitWithinFrame(900ms));
  EXPECT_LT(std::chrono::steady_clock::now(), tick + 900ms);
}

TEST(SteppedClockTest, StepRunsExactlyTheGrantedFrames) {
  SteppedClock clock;
  clock.start();
  std::atomic<int> frames{0};
  std::thread engine([&] {
    while (clock.waitNextFrame()) ++frames;
  });
  ASSERT_TRUE(clock.step(3));
  // The count is read with no further waiting, so step() must not return before the last granted
  // frame has been run.
  EXPECT_EQ(frames, 3);
  ASSERT_TRUE(clock.step(2));
  EXPECT_EQ(frames, 5);
  EXPECT_EQ(clock.framesRun(), 5u);
  clock.stop();
  engine.join();
  EXPECT_FALSE(clock.step());
}

TEST(SteppedClockTest, StepGivesUpWhenNothingRuns) {
  // The 50 ms limit makes step() return false when no thread takes the frame, where it would
  // otherwise hang the test.
  SteppedClock clock(50ms);
  clock.start();
  EXPECT_FALSE(clock.step());
}

}  // namespace
}  // namespace board::media
