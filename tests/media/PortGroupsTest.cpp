// SPDX-License-Identifier: BSD-3-Clause
#include <gmock/gmock.h>

#include <atomic>
#include <mutex>

#include "fakes/RecordingListener.h"
#include "fakes/RecordingPortIo.h"
#include "media/FrameWork.h"
#include "media/MediaEngine.h"
#include "media/PortGroups.h"
#include "media/SteppedClock.h"

namespace board::media::testing {
namespace {

using ::testing::ElementsAre;
using namespace std::chrono_literals;

struct CountCase {
  std::size_t ports;
  std::chrono::nanoseconds work;
  std::size_t wanted;
};

TEST(PortGroups, AWindowsWorkAsksForAGroupPerHalfMillisecond) {
  for (const CountCase c : {
           CountCase{2000, 0ns, 1},     // no work: all at the tick
           CountCase{2000, 300us, 1},   // short work: all at the tick
           CountCase{2000, 500us, 1},   // exactly one group's worth
           CountCase{2000, 501us, 2},   // a nanosecond more
           CountCase{2000, 2100us, 5},  // the media bench's line ports
           CountCase{500, 5300us, 11},  // SIP calls, the kernel's sends in the work
           CountCase{500, 30ms, 32},    // never more than the most
           CountCase{3, 5ms, 3},        // nor more than the ports
           CountCase{0, 5ms, 1},        // a thread without ports
       }) {
    EXPECT_EQ(PortGroups::countFor(c.ports, c.work), c.wanted) << c.ports << " ports, " << c.work.count() << " ns";
  }
}

// Whole windows whose third longest frame took `work`.
void windows(PortGroups& groups, int count, std::chrono::nanoseconds work) {
  for (int w = 0; w < count; ++w)
    for (int f = 0; f < PortGroups::kWindow_frames; ++f) groups.frameWorked(work);
}

TEST(PortGroups, TheCountGrowsAtOnceAndShrinksOnlyAfterLongWantingHalf) {
  PortGroups groups(2000);
  windows(groups, 1, 2600us);
  EXPECT_EQ(groups.count(), 6u);
  windows(groups, 5, 1600us);  // four would do: not worth moving every port
  EXPECT_EQ(groups.count(), 6u);
  windows(groups, PortGroups::kShrinkAfterWindows - 1, 1000us);
  EXPECT_EQ(groups.count(), 6u) << "not before the last window of the run";
  windows(groups, 1, 900us);
  EXPECT_EQ(groups.count(), 2u) << "the most the run asked for";
  windows(groups, PortGroups::kShrinkAfterWindows - 1, 100us);
  windows(groups, 1, 800us);  // breaks the run: one group's worth is more than half of two
  windows(groups, PortGroups::kShrinkAfterWindows - 1, 100us);
  EXPECT_EQ(groups.count(), 2u);
  windows(groups, 1, 100us);
  EXPECT_EQ(groups.count(), 1u);
}

TEST(PortGroups, AWindowsThirdLongestFrameSetsEvenGroupsCoveringEveryPortOverTheFrame) {
  PortGroups groups(2000);
  for (int f = 0; f < 7; ++f) {
    // Two frames kept off the core count for nothing; a third that asks for more grows the count.
    groups.frameWorked(f == 3 || f == 5 ? 15ms : 100us);
    ASSERT_EQ(groups.count(), 1u) << f;
  }
  groups.frameWorked(3ms);
  ASSERT_EQ(groups.count(), 6u);
  EXPECT_EQ(groups.begin(0), 0u);
  EXPECT_EQ(groups.begin(groups.count()), 2000u);
  for (std::size_t g = 0; g < groups.count(); ++g) {
    EXPECT_EQ(groups.begin(g + 1) - groups.begin(g), 2000u / 6 + (g % 3 == 2 ? 1 : 0)) << g;
    EXPECT_EQ(groups.offset(g), std::chrono::nanoseconds(20ms) * static_cast<std::int64_t>(g) / 6) << g;
  }
}

std::atomic<std::size_t> gFramesSent{0};
std::mutex gSeenMutex;
std::vector<std::size_t> gSentAtFrameEnd;

// A line kind's work at each group's end: what had been sent by then.
class NoteFrameEnd final : public FrameWork {
 public:
  static std::unique_ptr<FrameWork> make() { return std::make_unique<NoteFrameEnd>(); }
  void atGroupEnd() override {
    std::lock_guard lock(gSeenMutex);
    gSentAtFrameEnd.push_back(gFramesSent.load());
  }
};

// A line that counts the frames of every port and takes at least `work` over each.
class CountingLine final : public PortIo {
 public:
  explicit CountingLine(std::chrono::microseconds work) : work_(work) {}
  void sendFrame(std::span<const Sample>) override {
    const auto until = std::chrono::steady_clock::now() + work_;
    while (std::chrono::steady_clock::now() < until) {
    }
    ++gFramesSent;
  }
  bool receiveFrame(std::span<Sample>) override { return false; }

 private:
  std::chrono::microseconds work_;
};

// What the thread had sent each time it waited for a group's slot.
class SlotClock final : public Clock {
 public:
  void start() override { clock_.start(); }
  bool waitNextFrame() override { return clock_.waitNextFrame(); }
  bool waitWithinFrame(std::chrono::nanoseconds offset) override {
    std::lock_guard lock(mutex_);
    waits_.push_back({offset, gFramesSent.load()});
    return true;
  }
  void stop() override { clock_.stop(); }
  bool step() { return clock_.step(); }
  std::vector<std::pair<std::chrono::nanoseconds, std::size_t>> waits() {
    std::lock_guard lock(mutex_);
    return waits_;
  }

 private:
  SteppedClock clock_;
  std::mutex mutex_;
  std::vector<std::pair<std::chrono::nanoseconds, std::size_t>> waits_;
};

class GroupedThread : public ::testing::Test {
 protected:
  static constexpr int kPorts = 200;

  void SetUp() override {
    gFramesSent = 0;
    std::lock_guard lock(gSeenMutex);
    gSentAtFrameEnd.clear();
  }
  void run(std::chrono::microseconds work, int frames) {
    MediaEngine engine(kPorts, clock, listener);
    engine.addFrameWork(&NoteFrameEnd::make);
    engine.start();
    for (int port = 0; port < kPorts; ++port) engine.attach(port, std::make_shared<CountingLine>(work));
    for (int f = 0; f < frames; ++f) ASSERT_TRUE(clock.step()) << f;
    engine.stop();
  }

  SlotClock clock;
  RecordingListener listener;
};

TEST_F(GroupedThread, LongWorkIsServedInGroupsEachAtItsSlotWithItsOwnFrameEnd) {
  // At least 200 x 25 us = 5 ms a frame: ten groups or more from the fourth frame on.
  constexpr int kFrames = 6;
  run(25us, kFrames);
  const std::size_t before = static_cast<std::size_t>(kFrames - 1) * kPorts;
  std::vector<std::pair<std::chrono::nanoseconds, std::size_t>> lastWaits;
  for (const auto& wait : clock.waits())
    if (wait.second >= before) lastWaits.push_back(wait);
  const std::size_t groups = lastWaits.size() + 1;
  ASSERT_GE(groups, 10u);
  PortGroups expected(kPorts);
  for (int f = 0; f < 3; ++f) expected.frameWorked(PortGroups::kGroupWork * groups);
  ASSERT_EQ(expected.count(), groups);
  std::vector<std::size_t> ends;
  for (std::size_t g = 1; g < groups; ++g) {
    EXPECT_EQ(lastWaits[g - 1].first, expected.offset(g)) << g;
    EXPECT_EQ(lastWaits[g - 1].second, before + expected.begin(g))
        << "group " << g << " waits for its slot, not before";
    ends.push_back(before + expected.begin(g));
  }
  ends.push_back(before + kPorts);
  std::lock_guard lock(gSeenMutex);
  const std::vector<std::size_t> lastFrame(gSentAtFrameEnd.end() - static_cast<std::ptrdiff_t>(groups + 1),
                                           gSentAtFrameEnd.end() - 1);
  EXPECT_EQ(lastFrame, ends) << "each group's frame ends once its ports are served";
}

}  // namespace
}  // namespace board::media::testing
