// SPDX-License-Identifier: BSD-3-Clause
// Keys that gateways send as SIP INFO in a call: reported as RFC 4733 keys are, once when a key
// comes both ways, other bodies refused with what the board accepts, and the trace saying how
// each key came.
#include <gtest/gtest.h>

#include "SipCallFixture.h"

namespace board::sip::testing {
namespace {

std::size_t linesWith(const std::string& text, const std::string& part) {
  std::size_t found = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++found;
  return found;
}

TEST_F(SipCall, InfoKeysOfBothBodiesAreReportedAsKeys) {
  auto call = answeredCall();
  EXPECT_EQ(call->sendInfo("application/dtmf-relay", "Signal=5\r\nDuration=160\r\n").status, 200);
  stepUntilDigits(1);
  EXPECT_EQ(call->sendInfo("application/dtmf", "#").status, 200);
  stepUntilDigits(2);
  EXPECT_EQ(digits(), (std::vector<std::pair<int, int>>{{1, 5}, {1, 11}}));
  EXPECT_TRUE(eventually([&] { return linesWith(traceText(), "tecla # (SIP INFO)") == 1; })) << traceText();
  EXPECT_EQ(linesWith(traceText(), "tecla 5 (SIP INFO)"), 1u);
}

TEST_F(SipCall, AKeySentAsRfc4733AndInfoAtOnceIsOnePress) {
  auto call = answeredCall();
  for (int press = 1; press <= 2; ++press) {
    call->sendTelephoneEvent(7, 200);
    EXPECT_EQ(call->sendInfo("application/dtmf-relay", "Signal=7\r\nDuration=200\r\n").status, 200);
    stepUntilDigits(static_cast<std::size_t>(press) + 1, 30);
    EXPECT_EQ(digits().size(), static_cast<std::size_t>(press));
  }
  EXPECT_TRUE(eventually([&] { return linesWith(traceText(), "tecla 7 (RFC 4733)") == 2; })) << traceText();
  EXPECT_EQ(linesWith(traceText(), "tecla 7 (SIP INFO)"), 0u);
}

TEST_F(SipCall, OtherInfoBodiesAreRefusedWithWhatIsAccepted) {
  auto call = answeredCall();
  const auto other = call->sendInfo("application/broadsoft", "event flashhook\r\n");
  EXPECT_EQ(other.status, 415);
  EXPECT_NE(other.accept.find("application/dtmf-relay"), std::string::npos) << other.accept;
  EXPECT_NE(other.accept.find("application/dtmf"), std::string::npos) << other.accept;
  EXPECT_EQ(call->sendInfo("application/dtmf-relay", "Duration=160\r\n").status, 400);
  step(10);
  EXPECT_TRUE(digits().empty());
}

}  // namespace
}  // namespace board::sip::testing
