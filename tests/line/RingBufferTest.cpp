// SPDX-License-Identifier: BSD-3-Clause
#include "audioio/RingBuffer.h"

#include <gtest/gtest.h>

#include <array>
#include <deque>
#include <thread>
#include <vector>

namespace board::audioio {
namespace {

TEST(RingBuffer, CapacityIsRoundedUpToAPowerOfTwo) {
  EXPECT_EQ(RingBuffer(1).capacity(), 2u);
  EXPECT_EQ(RingBuffer(8).capacity(), 8u);
  EXPECT_EQ(RingBuffer(9600).capacity(), 16384u);
}

struct Step {
  bool push;
  std::size_t count;
};

struct Script {
  const char* name;
  std::vector<Step> steps;
  friend void PrintTo(const Script& script, std::ostream* os) { *os << script.name; }
};

class RingBufferScript : public ::testing::TestWithParam<Script> {};

// Replays pushes and pops on an 8-sample ring and a plain queue side by side: every pop must give the
// queue's samples, in order, and a push must take exactly what fits.
TEST_P(RingBufferScript, BehavesLikeABoundedQueue) {
  RingBuffer ring(8);
  std::deque<Sample> model;
  Sample next = 1;
  for (const Step& step : GetParam().steps) {
    if (step.push) {
      std::vector<Sample> in(step.count);
      for (Sample& value : in) value = next++;
      const std::size_t fits = std::min(step.count, ring.capacity() - model.size());
      ASSERT_EQ(ring.push(in), fits);
      model.insert(model.end(), in.begin(), in.begin() + static_cast<std::ptrdiff_t>(fits));
    } else {
      std::vector<Sample> out(step.count, -1);
      const std::size_t expected = std::min(step.count, model.size());
      ASSERT_EQ(ring.pop(out), expected);
      for (std::size_t i = 0; i < expected; ++i) {
        ASSERT_EQ(out[i], model.front()) << "sample " << i;
        model.pop_front();
      }
      for (std::size_t i = expected; i < out.size(); ++i) ASSERT_EQ(out[i], -1) << "wrote past what it popped";
    }
    ASSERT_EQ(ring.size(), model.size());
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, RingBufferScript,
                         ::testing::Values(Script{"empty_pop", {{false, 4}}},
                                           Script{"exact_fill_and_drain", {{true, 8}, {false, 8}, {false, 1}}},
                                           Script{"overfull_push_is_cut", {{true, 5}, {true, 5}, {false, 8}}},
                                           Script{"wrap_in_push", {{true, 6}, {false, 6}, {true, 5}, {false, 5}}},
                                           Script{"wrap_in_pop", {{true, 6}, {false, 4}, {true, 5}, {false, 7}}},
                                           Script{"many_small_laps",
                                                  {{true, 3},
                                                   {false, 2},
                                                   {true, 3},
                                                   {false, 2},
                                                   {true, 3},
                                                   {false, 2},
                                                   {true, 3},
                                                   {false, 2},
                                                   {true, 3},
                                                   {false, 8},
                                                   {true, 8},
                                                   {false, 3}}},
                                           Script{"zero_sizes",
                                                  {{true, 0}, {false, 0}, {true, 2}, {false, 0}, {false, 2}}}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

// One producer and one consumer on their own threads, as the media thread and the sound card run:
// every sample arrives once, in order.
// An 8-sample ring read 3 at a time: in place while the samples lie in one piece, copied to the
// scratch where they wrap round, and held from the producer until the next read takes them off.
TEST(RingBuffer, PeekLendsTheSamplesWhereTheyLieUntilTheNextRead) {
  RingBuffer ring(8);
  std::vector<Sample> in(8);
  for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<Sample>(i + 1);
  ASSERT_EQ(ring.push(in), 8u);
  std::array<Sample, 3> scratch{};
  const auto first = ring.peekExactly(scratch);
  EXPECT_EQ(std::vector<Sample>(first.begin(), first.end()), (std::vector<Sample>{1, 2, 3}));
  EXPECT_NE(first.data(), scratch.data()) << "in one piece: lent from the ring";
  EXPECT_EQ(ring.push(in), 0u) << "what was lent is still the consumer's";

  const auto second = ring.peekExactly(scratch);
  EXPECT_EQ(std::vector<Sample>(second.begin(), second.end()), (std::vector<Sample>{4, 5, 6}));
  EXPECT_EQ(ring.push(std::span<const Sample>(in).first(4)), 3u) << "only the first three came off";
  const auto wrapped = ring.peekExactly(scratch);  // 7 and 8 at the end, then 1 at the start again
  EXPECT_EQ(wrapped.data(), scratch.data());
  EXPECT_EQ(std::vector<Sample>(wrapped.begin(), wrapped.end()), (std::vector<Sample>{7, 8, 1}));
  EXPECT_TRUE(ring.peekExactly(scratch).empty()) << "only 2 and 3 are left";
  std::array<Sample, 4> rest{};
  ASSERT_EQ(ring.pop(rest), 2u);
  EXPECT_EQ(rest[0], 2);
  EXPECT_EQ(rest[1], 3);
  EXPECT_EQ(ring.size(), 0u);
}

TEST(RingBuffer, HasQueuedCountsWhatThePeekShowedAsTaken) {
  RingBuffer ring(8);
  EXPECT_FALSE(ring.hasQueued(1));
  const std::vector<Sample> in = {1, 2, 3, 4, 5};
  ASSERT_EQ(ring.push(in), 5u);
  EXPECT_TRUE(ring.hasQueued(5));
  EXPECT_FALSE(ring.hasQueued(6));
  std::array<Sample, 3> scratch{};
  ASSERT_FALSE(ring.peekExactly(scratch).empty());
  EXPECT_TRUE(ring.hasQueued(2));
  EXPECT_FALSE(ring.hasQueued(3)) << "the three peeked are the consumer's already";
  ASSERT_EQ(ring.push(in), 3u);
  EXPECT_TRUE(ring.hasQueued(5)) << "a short count looks at the producer again";
}

TEST(RingBuffer, ProducerAndConsumerThreadsKeepTheOrder) {
  constexpr std::size_t kTotal = 400'000;
  RingBuffer ring(256);
  std::thread producer([&] {
    std::vector<Sample> block(kFrame_samples);
    std::size_t sent = 0;
    while (sent < kTotal) {
      const std::size_t count = std::min(block.size(), kTotal - sent);
      for (std::size_t i = 0; i < count; ++i) block[i] = static_cast<Sample>((sent + i) & 0x7fff);
      std::span<const Sample> pending(block.data(), count);
      while (!pending.empty()) pending = pending.subspan(ring.push(pending));
      sent += count;
    }
  });

  // Pops of odd sizes between whole frames read where they lie, which the producer must not
  // overwrite while they are lent.
  std::vector<Sample> out(97);
  std::vector<Sample> scratch(kFrame_samples);
  std::size_t received = 0;
  bool inOrder = true;
  for (int turn = 0; received < kTotal; ++turn) {  // drains to the end even after a fault
    std::span<const Sample> got;
    if (turn % 2 == 0 || kTotal - received < scratch.size())
      got = std::span<const Sample>(out).first(ring.pop(out));
    else
      got = ring.peekExactly(scratch);
    for (std::size_t i = 0; i < got.size(); ++i) {
      inOrder = inOrder && got[i] == static_cast<Sample>((received + i) & 0x7fff);
    }
    received += got.size();
  }
  producer.join();
  EXPECT_TRUE(inOrder);
  EXPECT_EQ(received, kTotal);
}

}  // namespace
}  // namespace board::audioio
