// SPDX-License-Identifier: BSD-3-Clause
// A line kind's work on each media thread: made there, handed to every port the thread serves,
// run after each group, and made afresh at a start after a stop, where the ports still attached
// are handed the new one; given after the engine started, it is refused.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "fakes/RecordingListener.h"
#include "media/FrameWork.h"
#include "media/MediaEngine.h"
#include "media/MediaError.h"
#include "media/SteppedClock.h"

namespace board::media::testing {
namespace {

std::atomic<int> gWorksMade{0};

class CountingWork final : public FrameWork {
 public:
  static std::unique_ptr<FrameWork> make() {
    ++gWorksMade;
    return std::make_unique<CountingWork>();
  }
  void atGroupEnd() override { ++groupEnds; }
  int groupEnds = 0;
};

// Counts, at each frame it sends, on the work it was handed.
class WorkingLine final : public PortIo {
 public:
  void servedBy(const FrameWorks& works) override { work_ = works.find<CountingWork>(); }
  void sendFrame(std::span<const Sample>) override { framesWithWork += work_ != nullptr ? 1 : 0; }
  bool receiveFrame(std::span<Sample>) override { return false; }
  CountingWork* work() const { return work_; }
  std::atomic<int> framesWithWork{0};

 private:
  CountingWork* work_ = nullptr;
};

TEST(FrameWork, EachThreadMakesItsOwnAndItsPortsFindItAgainAfterARestart) {
  RecordingListener listener;
  SteppedClock clock;
  MediaEngine engine(2, clock, listener);
  const int before = gWorksMade;
  engine.addFrameWork(&CountingWork::make);
  auto line = std::make_shared<WorkingLine>();
  engine.attach(0, line);
  engine.start();
  ASSERT_TRUE(clock.step(3));
  EXPECT_EQ(gWorksMade - before, 1);
  const CountingWork* first = line->work();
  ASSERT_NE(first, nullptr);
  EXPECT_GE(first->groupEnds, 3);
  EXPECT_THROW(engine.addFrameWork(&CountingWork::make), MediaError) << "after the start";
  engine.stop();
  engine.start();
  ASSERT_TRUE(clock.step(2));
  EXPECT_EQ(gWorksMade - before, 2) << "made afresh by the new run";
  ASSERT_NE(line->work(), nullptr);
  EXPECT_GE(line->work()->groupEnds, 2) << "the attached line holds the new run's work";
  EXPECT_GE(line->framesWithWork, 5);
  engine.stop();
}

}  // namespace
}  // namespace board::media::testing
