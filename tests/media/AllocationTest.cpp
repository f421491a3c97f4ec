// SPDX-License-Identifier: BSD-3-Clause
// The media thread must not allocate once it runs: with thousands of ports a stray malloc
// per frame is both slow and a source of lateness. Counts every operator new in the binary.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "fakes/TestClips.h"
#include "media/MediaEngine.h"
#include "media/SteppedClock.h"

namespace {
std::atomic<long> allocations{0};
}

void* operator new(std::size_t size) {
  ++allocations;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
// The library's own would pair with the deletes below (std::stable_sort takes its buffer so).
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  ++allocations;
  return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t& nothrow) noexcept { return operator new(size, nothrow); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace board::media::testing {
namespace {

class SilentListener final : public EngineListener {
 public:
  void onDigit(int, int) override { ++digits; }
  void onPlayFinished(int, std::uint64_t, PlayEnd) override { ++finished; }
  int digits = 0;
  int finished = 0;
};

class SummingPortIo final : public PortIo {
 public:
  void sendFrame(std::span<const Sample> frame) override {
    for (Sample s : frame) sum += s;
  }
  bool receiveFrame(std::span<Sample> frame) override {
    std::fill(frame.begin(), frame.end(), Sample{1});
    return true;
  }
  long sum = 0;
};

class NullDetector final : public DigitDetector {
 public:
  void process(std::span<const Sample>, std::vector<int>&) override {}
  void reset() override {}
};

TEST(AllocationTest, FramesAllocateNothingEvenWhenPlaysStartAndEnd) {
  constexpr int kPorts = 8;
  SteppedClock clock;
  SilentListener listener;
  MediaEngine engine(kPorts, clock, listener, [] { return std::make_unique<NullDetector>(); });
  std::vector<std::shared_ptr<SummingPortIo>> lines;
  engine.start();
  for (int port = 0; port < kPorts; ++port) {
    lines.push_back(std::make_shared<SummingPortIo>());
    engine.attach(port, lines.back());
    engine.play(port, playOf({Segment::clip(markedClip(3000, 0)), Segment::silence(77)}, 1, *dtmfMaskOf("1")));
  }
  ASSERT_TRUE(clock.step(2));

  // Everything below is queued now, so its allocations happen before the count starts.
  engine.play(0, playOf({Segment::clip(markedClip(500, 1000))}, 2));
  engine.injectDigit(1, 1);
  engine.injectDigit(2, 9);
  engine.stopPlay(3);
  engine.detach(4);
  const long before = allocations;
  ASSERT_TRUE(clock.step(30));
  EXPECT_EQ(allocations - before, 0);
  EXPECT_EQ(listener.digits, 2);
  EXPECT_EQ(listener.finished, kPorts + 1);  // one end per play, and port 0 had two
}

}  // namespace
}  // namespace board::media::testing
