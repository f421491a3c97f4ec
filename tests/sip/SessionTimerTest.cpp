// SPDX-License-Identifier: BSD-3-Clause
// Session-Expires as callers and proxies write it, and who refreshes what the board agrees
// (RFC 4028 9, its table of refresher roles).
#include <gtest/gtest.h>

#include <string>

#include "sip/signalling/SessionTimer.h"

namespace board::sip {
namespace {

struct ExpiresCase {
  const char* value;
  int interval_s;  // 0: not a Session-Expires at all
  std::optional<Refresher> refresher;
};

TEST(SessionTimer, ReadsSessionExpiresAsWritten) {
  const ExpiresCase cases[] = {
      {"1800", 1800, std::nullopt},
      {"90;refresher=uac", 90, Refresher::Caller},
      {" 90 ; refresher = uas", 90, Refresher::Board},
      {"600;REFRESHER=UAS", 600, Refresher::Board},
      {"600;x=1;refresher=uac;y", 600, Refresher::Caller},
      {"600;refresher=proxy", 600, std::nullopt},  // no such role: the answerer chooses
      {"600;refresher", 600, std::nullopt},
      {"600;refreshers=uas", 600, std::nullopt},
      {"0", 0, std::nullopt},
      {"", 0, std::nullopt},
      {"ninety", 0, std::nullopt},
      {"90x;refresher=uac", 0, std::nullopt},
      {"90 91", 0, std::nullopt},
      {"-90", 0, std::nullopt},
      {"99999999999", 0, std::nullopt},  // more than an int holds
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    const auto expires = parseSessionExpires(c.value);
    ASSERT_EQ(expires.has_value(), c.interval_s > 0);
    if (!expires) continue;
    EXPECT_EQ(expires->interval_s, c.interval_s);
    EXPECT_EQ(expires->refresher, c.refresher);
  }
}

}  // namespace
}  // namespace board::sip
