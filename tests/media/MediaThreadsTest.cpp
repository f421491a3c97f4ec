// SPDX-License-Identifier: BSD-3-Clause
#include <gmock/gmock.h>

#include <array>

#include "fakes/RecordingListener.h"
#include "fakes/RecordingPortIo.h"
#include "fakes/ScriptedDetector.h"
#include "fakes/TestClips.h"
#include "media/MediaEngine.h"
#include "media/MediaError.h"
#include "media/SteppedClock.h"

namespace board::media::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

// Eight ports on three media threads: 0-2, 3-5 and 6-7. The last port of each is attached.
class MediaThreadsTest : public ::testing::Test {
 protected:
  static constexpr int kPorts = 8;
  // The index in this array is also the number of the media thread and of its clock and line: port
  // 5 is at index 1, so it is stepped by clocks[1] and heard on lines[1].
  static constexpr std::array<int, 3> kServed = {2, 5, 7};

  void SetUp() override {
    engine.start();
    for (std::size_t t = 0; t < kServed.size(); ++t) engine.attach(kServed[t], lines[t]);
  }

  // Steps one media thread and returns when its frames have run; the other threads get no tick
  // meanwhile.
  void step(std::size_t thread, int frames = 1) {
    ASSERT_TRUE(clocks[thread].step(frames)) << "media thread " << thread << " did not run " << frames << " frame(s)";
  }

  std::array<SteppedClock, 3> clocks;
  // These point into clocks, so they are declared after it. The engine comes later still, so that
  // its threads are gone before the clocks are destroyed.
  std::array<Clock*, 3> ticks = {&clocks[0], &clocks[1], &clocks[2]};
  RecordingListener listener;
  MediaEngine engine{kPorts, ticks, listener, [] { return std::make_unique<ScriptedDetector>(); }};
  std::array<std::shared_ptr<RecordingPortIo>, 3> lines = {
      std::make_shared<RecordingPortIo>(), std::make_shared<RecordingPortIo>(), std::make_shared<RecordingPortIo>()};
};

TEST_F(MediaThreadsTest, PortsGoToThreadsInBlocksOfConsecutivePorts) {
  std::vector<int> owners;
  for (int port = 0; port < kPorts; ++port) owners.push_back(engine.threadOf(port));
  // Eight ports do not divide evenly by three, so the first two threads take three each and the
  // last takes two.
  EXPECT_EQ(owners, (std::vector<int>{0, 0, 0, 1, 1, 1, 2, 2}));
  EXPECT_EQ(engine.threadCount(), 3);
  // Ports count from 0, so kPorts is the first number out of range.
  EXPECT_THROW(engine.threadOf(kPorts), MediaError);
}

TEST_F(MediaThreadsTest, EachThreadServesItsOwnPortsOnItsOwnTick) {
  std::vector<PcmPtr> clips;
  for (std::size_t t = 0; t < kServed.size(); ++t) {
    // Each clip gets its own marker offset, so audio sent to the wrong line would not match. Two
    // frames of length make each play complete in exactly two steps.
    clips.push_back(markedClip(2 * kFrame_samples, 1000 * static_cast<int>(t)));
    // The mask holds only '#', so the keys 1 to 3 queued below are reported without cutting the
    // plays.
    engine.play(kServed[t], playOf({Segment::clip(clips.back())}, 10 + t, *dtmfMaskOf("#")));
    lines[t]->queueIncoming(keyFrame(static_cast<int>(t) + 1));
  }

  // The middle thread alone: its port hears its key and ends its play; the others stand still.
  step(1, 2);
  EXPECT_THAT(listener.events(), ElementsAre(digitEvent(5, 2), finishedEvent(5, 11, PlayEnd::Completed)));
  EXPECT_EQ(lines[1]->sent(), *clips[1]);
  // Not even a frame of silence goes out on an attached line until its own thread is stepped.
  EXPECT_EQ(lines[0]->framesSent(), 0u);
  EXPECT_EQ(lines[2]->framesSent(), 0u);

  step(0, 2);
  step(2, 2);
  // The order can be checked exactly because the threads were stepped one after another, thread 0
  // before thread 2.
  EXPECT_THAT(listener.events(), ElementsAre(digitEvent(5, 2), finishedEvent(5, 11, PlayEnd::Completed),
                                             digitEvent(2, 1), finishedEvent(2, 10, PlayEnd::Completed),
                                             digitEvent(7, 3), finishedEvent(7, 12, PlayEnd::Completed)));
  EXPECT_EQ(lines[0]->sent(), *clips[0]);
  EXPECT_EQ(lines[2]->sent(), *clips[2]);
}

TEST_F(MediaThreadsTest, AKeyCutsOnlyThePlayOfItsOwnPort) {
  // All three plays would end on '#' and last far longer than the single frame stepped, so an end
  // on another port could only come from the key leaking across.
  for (std::size_t t = 0; t < kServed.size(); ++t)
    engine.play(kServed[t], playOf({Segment::silenceMs(1000)}, 20 + t, *dtmfMaskOf("#")));
  engine.injectDigit(kServed[2], *dtmfValueOf('#'));
  for (std::size_t t = 0; t < kServed.size(); ++t) step(t);
  EXPECT_THAT(listener.events(), ElementsAre(digitEvent(7, 11), finishedEvent(7, 22, PlayEnd::Terminated)));
}

TEST_F(MediaThreadsTest, StopEndsThePlaysOfEveryThread) {
  for (std::size_t t = 0; t < kServed.size(); ++t) engine.play(kServed[t], playOf({Segment::silenceMs(1000)}, 30 + t));
  // Only thread 0 gets a frame. The plays on ports 5 and 7 have not sent any audio when the engine
  // stops, yet each must still report its end.
  step(0);
  engine.stop();
  // The order in which the threads report their ends is left open.
  EXPECT_THAT(listener.events(),
              UnorderedElementsAre(finishedEvent(2, 30, PlayEnd::Stopped), finishedEvent(5, 31, PlayEnd::Stopped),
                                   finishedEvent(7, 32, PlayEnd::Stopped)));
  EXPECT_FALSE(engine.running());
}

TEST(MediaThreadsSetUp, EveryThreadNeedsAClock) {
  RecordingListener listener;
  SteppedClock clock;
  const std::array<Clock*, 2> oneMissing = {&clock, nullptr};
  // Both an empty list of clocks and a list with a null entry must be refused by the constructor.
  for (const std::span<Clock* const> clocks : {std::span<Clock* const>(), std::span<Clock* const>(oneMissing)}) {
    try {
      MediaEngine engine(4, clocks, listener);
      // Records the failure without leaving the test, so the second list is tried as well.
      ADD_FAILURE() << clocks.size() << " clocks were taken";
    } catch (const MediaError& e) {
      EXPECT_EQ(e.code(), MediaErrc::MissingClock);
    }
  }
  EXPECT_THAT(listener.events(), IsEmpty());
}

}  // namespace
}  // namespace board::media::testing
