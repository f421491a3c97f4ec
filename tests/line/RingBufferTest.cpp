// SPDX-License-Identifier: BSD-3-Clause
#include "line/RingBuffer.h"

#include <gtest/gtest.h>

#include <deque>
#include <thread>
#include <vector>

namespace board::line {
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

INSTANTIATE_TEST_SUITE_P(
    Cases, RingBufferScript,
    ::testing::Values(Script{"empty_pop", {{false, 4}}},
                      Script{"exact_fill_and_drain", {{true, 8}, {false, 8}, {false, 1}}},
                      Script{"overfull_push_is_cut", {{true, 5}, {true, 5}, {false, 8}}},
                      Script{"wrap_in_push", {{true, 6}, {false, 6}, {true, 5}, {false, 5}}},
                      Script{"wrap_in_pop", {{true, 6}, {false, 4}, {true, 5}, {false, 7}}},
                      Script{"many_small_laps", {{true, 3}, {false, 2}, {true, 3}, {false, 2}, {true, 3}, {false, 2},
                                                 {true, 3}, {false, 2}, {true, 3}, {false, 8}, {true, 8}, {false, 3}}},
                      Script{"zero_sizes", {{true, 0}, {false, 0}, {true, 2}, {false, 0}, {false, 2}}}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// One producer and one consumer on their own threads, as the media thread and the sound card run:
// every sample arrives once, in order.
TEST(RingBuffer, ProducerAndConsumerThreadsKeepTheOrder) {
    constexpr std::size_t kTotal = 400'000;
    RingBuffer ring(256);
    std::thread producer([&] {
        std::vector<Sample> block(kFrameSamples);
        std::size_t sent = 0;
        while (sent < kTotal) {
            const std::size_t count = std::min(block.size(), kTotal - sent);
            for (std::size_t i = 0; i < count; ++i) block[i] = static_cast<Sample>((sent + i) & 0x7fff);
            std::span<const Sample> pending(block.data(), count);
            while (!pending.empty()) pending = pending.subspan(ring.push(pending));
            sent += count;
        }
    });

    std::vector<Sample> out(97);
    std::size_t received = 0;
    bool inOrder = true;
    while (received < kTotal) {  // drains to the end even after a fault, so the producer can finish
        const std::size_t got = ring.pop(out);
        for (std::size_t i = 0; i < got; ++i) {
            inOrder = inOrder && out[i] == static_cast<Sample>((received + i) & 0x7fff);
        }
        received += got;
    }
    producer.join();
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(received, kTotal);
}

}  // namespace
}  // namespace board::line
