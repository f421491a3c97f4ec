// SPDX-License-Identifier: BSD-3-Clause
// INFO bodies as gateways and PBXs write them, and one press per key however many ways it came.
#include <gtest/gtest.h>

#include <string>

#include "sip/signalling/InfoKeys.h"

namespace board::sip {
namespace {

struct BodyCase {
  const char* type;
  const char* subtype;
  const char* body;
  InfoBody expected;
  int value = -1;
};

TEST(InfoKeys, ReadsTheBodiesGatewaysSend) {
  const BodyCase cases[] = {
      {"application", "dtmf-relay", "Signal=5\r\nDuration=160\r\n", InfoBody::Key, 5},
      {"application", "dtmf-relay", "Duration= 250\r\nsignal = #\r\n", InfoBody::Key, 11},
      {"Application", "DTMF-Relay", "Signal=*\nDuration=100\n", InfoBody::Key, 10},
      {"application", "dtmf-relay", "Signal=11\r\nDuration=160\r\n", InfoBody::Key, 11},
      {"application", "dtmf-relay", "Signal=d\r\n", InfoBody::Key, 15},
      {"application", "dtmf-relay", "Signal=16\r\nDuration=2000\r\n", InfoBody::NotAKey},  // a flash
      {"application", "dtmf-relay", "Duration=160\r\n", InfoBody::Malformed},
      {"application", "dtmf-relay", "Signal=X\r\n", InfoBody::Malformed},
      {"application", "dtmf-relay", "Signal=17\r\n", InfoBody::Malformed},
      {"application", "dtmf", "7", InfoBody::Key, 7},
      {"application", "dtmf", " 0\r\n", InfoBody::Key, 0},
      {"application", "dtmf", "", InfoBody::Malformed},
      {"application", "dtmf", "55", InfoBody::Malformed},
      {"", "", "", InfoBody::NotAKey},  // an INFO as a keep-alive
      {"application", "broadsoft", "event flashhook\r\n", InfoBody::Unsupported},
      {"text", "plain", "5", InfoBody::Unsupported},
      {"application", "sdp", "v=0\r\n", InfoBody::Unsupported},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.type) + "/" + c.subtype + ": " + c.body);
    const auto key = readInfoKey(c.type, c.subtype, c.body);
    EXPECT_EQ(key.body, c.expected);
    if (c.expected == InfoBody::Key) {
      EXPECT_EQ(key.value, c.value);
    }
  }
}

TEST(InfoKeys, AKeyBothWaysIsOnePressWhicheverComesFirst) {
  KeyPairing pairing;
  EXPECT_TRUE(pairing.isNewPress(5, KeyWay::Rfc4733, 1000));
  EXPECT_FALSE(pairing.isNewPress(5, KeyWay::SipInfo, 1030));
  EXPECT_TRUE(pairing.isNewPress(5, KeyWay::SipInfo, 1300));  // pressed again, INFO first this time
  EXPECT_FALSE(pairing.isNewPress(5, KeyWay::Rfc4733, 1320));
}

TEST(InfoKeys, KeysOneWayAreEachAPress) {
  KeyPairing pairing;
  for (const auto way : {KeyWay::Rfc4733, KeyWay::SipInfo})
    for (std::uint64_t at_ms : {0u, 150u, 300u})
      EXPECT_TRUE(pairing.isNewPress(3, way, 10'000 * (1 + static_cast<int>(way)) + at_ms));
}

TEST(InfoKeys, PairsOnlyTheSameKeyWithinASecond) {
  KeyPairing pairing;
  EXPECT_TRUE(pairing.isNewPress(1, KeyWay::Rfc4733, 0));
  EXPECT_TRUE(pairing.isNewPress(2, KeyWay::SipInfo, 10));                           // another key: another press
  EXPECT_TRUE(pairing.isNewPress(1, KeyWay::SipInfo, KeyPairing::kPairing_ms + 1));  // too late to be the same
  EXPECT_FALSE(pairing.isNewPress(2, KeyWay::Rfc4733, 40));
}

}  // namespace
}  // namespace board::sip
