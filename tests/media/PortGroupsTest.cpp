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

struct GroupCase {
  std::size_t ports;
  std::size_t groups;
};

TEST(PortGroups, ManyPortsAreSpreadOverTheFrameInEvenGroupsCoveringEveryPort) {
  for (const GroupCase c : {GroupCase{1, 1}, GroupCase{64, 1}, GroupCase{65, 2}, GroupCase{500, 8}, GroupCase{2000, 32},
                            GroupCase{2048, 32}}) {
    const PortGroups groups(c.ports);
    ASSERT_EQ(groups.count(), c.groups) << c.ports << " ports";
    EXPECT_EQ(groups.begin(0), 0u);
    EXPECT_EQ(groups.begin(groups.count()), c.ports);
    EXPECT_EQ(groups.offset(0), 0ns);
    for (std::size_t g = 0; g < groups.count(); ++g) {
      const std::size_t size = groups.begin(g + 1) - groups.begin(g);
      EXPECT_GE(size, c.ports / c.groups) << c.ports << " ports, group " << g;
      EXPECT_LE(size, PortGroups::kPorts_per_group) << c.ports << " ports, group " << g;
      EXPECT_LT(groups.offset(g), std::chrono::milliseconds(kFrame_ms));
      if (g > 0) {
        EXPECT_GT(groups.offset(g), groups.offset(g - 1));
      }
    }
  }
}

std::atomic<std::size_t> gFramesSent{0};
std::mutex gSeenMutex;
std::vector<std::size_t> gSentAtFrameEnd;

void noteFrameEnd(void*) {
  std::lock_guard lock(gSeenMutex);
  gSentAtFrameEnd.push_back(gFramesSent.load());
}

// A line that counts the frames of every port and, at its first frame, asks for the frame-end hook.
class CountingLine final : public PortIo {
 public:
  void sendFrame(std::span<const Sample>) override {
    static thread_local bool hooked = runAtFrameEnd(noteFrameEnd, nullptr);
    (void)hooked;
    ++gFramesSent;
  }
  bool receiveFrame(std::span<Sample>) override { return false; }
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

TEST(PortGroups, AThreadServesEachGroupAtItsSlotAndEndsEachGroupsFrame) {
  constexpr int kPorts = 200;  // four groups of 50
  SlotClock clock;
  RecordingListener listener;
  MediaEngine engine(kPorts, clock, listener);
  engine.start();
  for (int port = 0; port < kPorts; ++port) engine.attach(port, std::make_shared<CountingLine>());
  ASSERT_TRUE(clock.step());
  engine.stop();

  using Wait = std::pair<std::chrono::nanoseconds, std::size_t>;
  EXPECT_THAT(clock.waits(), ElementsAre(Wait{5ms, 50}, Wait{10ms, 100}, Wait{15ms, 150}));
  std::lock_guard lock(gSeenMutex);
  // Each group's frames leave at its own slot; the last call is the thread's, as it ends.
  EXPECT_THAT(gSentAtFrameEnd, ElementsAre(50, 100, 150, 200, 200));
}

}  // namespace
}  // namespace board::media::testing
