// SPDX-License-Identifier: BSD-3-Clause
// A flood of lines of one kind from one source: the limit a second passes, the rest is told in
// one summary once the second is over, and other sources are not held back by it.
#include <gtest/gtest.h>

#include "trace/TraceLimiter.h"

using board::trace::TraceLimiter;
using namespace std::chrono_literals;

TEST(TraceLimiter, AThousandRefusalsInASecondGiveTheLimitAndOneSummary) {
  TraceLimiter limiter;
  const auto start = TraceLimiter::Clock::time_point{} + 100s;
  int written = 0;
  for (int i = 0; i < 1000; ++i)
    if (limiter.admit("chamada recusada", "192.0.2.7", start + i * 900us)) ++written;
  EXPECT_EQ(written, TraceLimiter::kLines_per_s);
  // Another source in the same second is a flood of its own.
  EXPECT_TRUE(limiter.admit("chamada recusada", "192.0.2.8", start + 500ms));
  EXPECT_TRUE(limiter.due(start + 999ms).empty());
  const auto summaries = limiter.due(start + 1s);
  ASSERT_EQ(summaries.size(), 1u);
  EXPECT_EQ(summaries[0], "(mais 990 linhas de \"chamada recusada\" de 192.0.2.7 omitidas em 1 s)");
  EXPECT_TRUE(limiter.due(start + 2s).empty());
  // The next second starts afresh.
  EXPECT_TRUE(limiter.admit("chamada recusada", "192.0.2.7", start + 2s));
}

TEST(TraceLimiter, ASummaryComesBeforeTheFirstLineOfTheNextSecond) {
  TraceLimiter limiter;
  const auto start = TraceLimiter::Clock::time_point{} + 100s;
  for (int i = 0; i < 12; ++i) (void)limiter.admit("k", "s", start);
  EXPECT_TRUE(limiter.admit("k", "s", start + 1500ms));
  const auto summaries = limiter.due(start + 1500ms);
  ASSERT_EQ(summaries.size(), 1u);
  EXPECT_NE(summaries[0].find("mais 2 linhas"), std::string::npos);
}

TEST(TraceLimiter, ForgedSourcesBeyondTheTableShareOneCount) {
  TraceLimiter limiter;
  const auto start = TraceLimiter::Clock::time_point{} + 100s;
  int written = 0;
  for (std::size_t i = 0; i < 10 * TraceLimiter::kSources; ++i)
    if (limiter.admit("k", "10.0." + std::to_string(i), start)) ++written;
  EXPECT_EQ(written, static_cast<int>(TraceLimiter::kSources) + TraceLimiter::kLines_per_s);
  const auto summaries = limiter.due(start + 1s);
  ASSERT_EQ(summaries.size(), 1u);
  EXPECT_NE(summaries[0].find(TraceLimiter::kOtherSources), std::string::npos);
}
