// SPDX-License-Identifier: BSD-3-Clause
#include <gmock/gmock.h>

#include <atomic>
#include <mutex>

#include "fakes/RecordingListener.h"
#include "fakes/RecordingPortIo.h"
#include "media/FrameEnd.h"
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
  std::size_t current;
  std::size_t wanted;
};

TEST(PortGroups, TheCountFollowsTheWorkGrowingAtOnceAndShrinkingOnlyToHalf) {
  for (const CountCase c : {
           CountCase{2000, 300us, 1, 1},   // short work: all at the tick
           CountCase{2000, 500us, 1, 1},   // exactly one group's worth
           CountCase{2000, 501us, 1, 2},   // a nanosecond more
           CountCase{2000, 2100us, 1, 5},  // the media bench's line ports
           CountCase{500, 5300us, 1, 11},  // SIP calls, the kernel's sends in the work
           CountCase{500, 30ms, 1, 32},    // never more than the most
           CountCase{3, 5ms, 1, 3},        // nor more than the ports
           CountCase{0, 5ms, 1, 1},        // a thread without ports
           CountCase{2000, 1600us, 5, 5},  // four would do: not worth moving ports
           CountCase{2000, 1000us, 5, 2},  // two would do: fewer sleeps
           CountCase{2000, 0ns, 32, 1},    // the calls are gone
       }) {
    EXPECT_EQ(PortGroups::countFor(c.ports, c.work, c.current), c.wanted)
        << c.ports << " ports, " << c.work.count() << " ns, from " << c.current;
  }
}

TEST(PortGroups, AWindowsThirdLongestFrameSetsEvenGroupsCoveringEveryPortOverTheFrame) {
  PortGroups groups(2000);
  for (int f = 0; f < PortGroups::kWindow_frames - 1; ++f) {
    // Two frames kept off the core count for nothing; the third longest sets the count.
    groups.frameWorked(f == 3 || f == 9 ? 15ms : f == 7 ? 3ms : 100us);
    ASSERT_EQ(groups.count(), 1u) << "not before the window ends";
  }
  groups.frameWorked(100us);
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

void noteFrameEnd(void*) {
  std::lock_guard lock(gSeenMutex);
  gSentAtFrameEnd.push_back(gFramesSent.load());
}

// A line that counts the frames of every port, takes at least `work` over each and, at its first
// frame, asks for the frame-end hook.
class CountingLine final : public PortIo {
 public:
  explicit CountingLine(std::chrono::microseconds work) : work_(work) {}
  void sendFrame(std::span<const Sample>) override {
    static thread_local bool hooked = runAtFrameEnd(noteFrameEnd, nullptr);
    (void)hooked;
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
    engine.start();
    for (int port = 0; port < kPorts; ++port) engine.attach(port, std::make_shared<CountingLine>(work));
    for (int f = 0; f < frames; ++f) ASSERT_TRUE(clock.step()) << f;
    engine.stop();
  }

  SlotClock clock;
  RecordingListener listener;
};

TEST_F(GroupedThread, LongWorkIsServedInGroupsEachAtItsSlotWithItsOwnFrameEnd) {
  // At least 200 x 25 us = 5 ms a frame, so at least ten groups from the second window on.
  run(25us, PortGroups::kWindow_frames + 1);
  const auto waits = clock.waits();
  ASSERT_GE(waits.size() + 1, 10u);
  const std::size_t groups = waits.size() + 1;
  const PortGroups expected = [&] {
    PortGroups g(kPorts);
    for (int f = 0; f < PortGroups::kWindow_frames; ++f) g.frameWorked(PortGroups::kGroupWork * groups);
    return g;
  }();
  ASSERT_EQ(expected.count(), groups);
  const std::size_t before = static_cast<std::size_t>(PortGroups::kWindow_frames) * kPorts;
  std::vector<std::size_t> ends;
  for (std::size_t g = 1; g < groups; ++g) {
    EXPECT_EQ(waits[g - 1].first, expected.offset(g)) << g;
    EXPECT_EQ(waits[g - 1].second, before + expected.begin(g)) << "group " << g << " waits for its slot, not before";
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
