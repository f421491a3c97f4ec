// SPDX-License-Identifier: BSD-3-Clause
// A board that records thousands of calls at once must not stop at the default 1024 open files.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>

#include "audioio/OpenFileLimit.h"

TEST(OpenFileLimit, TheSoftLimitIsRaisedToTheHardOne) {
  rlimit original{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &original), 0);
  rlimit lowered = original;
  lowered.rlim_cur = std::min<rlim_t>(256, original.rlim_max);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);

  const std::size_t now = board::audioio::raiseOpenFileLimit();
  rlimit raised{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &raised), 0);
  const auto expected = std::min<rlim_t>(original.rlim_max, board::audioio::kMostOpenFiles);
  EXPECT_EQ(raised.rlim_cur, expected);
  EXPECT_EQ(now, static_cast<std::size_t>(expected));
  ::setrlimit(RLIMIT_NOFILE, &original);
}
