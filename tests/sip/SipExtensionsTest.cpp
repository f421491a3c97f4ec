// SPDX-License-Identifier: BSD-3-Clause
// The option tags a request requires, as a SIP message carries them: several to a header,
// several headers, blanks and empty items between.
#include <gtest/gtest.h>

#include <string>

#include "sip/signalling/SipExtensions.h"

namespace board::sip {
namespace {

struct Required {
  std::string unsupported;
  bool refused = false;
};

// What the board makes of an INVITE with these headers.
Required requiredOf(const std::string& headers) {
  const std::string text =
      "INVITE sip:porta1@127.0.0.1 SIP/2.0\r\n"
      "Via: SIP/2.0/UDP 127.0.0.1:5062;branch=z9hG4bK1\r\n"
      "From: <sip:a@127.0.0.1>;tag=1\r\nTo: <sip:porta1@127.0.0.1>\r\n"
      "Call-ID: x\r\nCSeq: 1 INVITE\r\n" +
      headers + "Content-Length: 0\r\n\r\n";
  LibreRef<struct mbuf> buffer;
  buffer.p = mbuf_alloc(text.size());
  EXPECT_EQ(mbuf_write_str(buffer.get(), text.c_str()), 0);
  buffer.get()->pos = 0;
  LibreRef<struct sip_msg> msg;
  if (sip_msg_decode(msg.out(), buffer.get()) != 0) {
    ADD_FAILURE() << "libre does not read the INVITE";
    return {};
  }
  return {unsupportedRequired(msg.get()), requiresUnsupported(msg.get())};
}

TEST(SipExtensions, NamesEachRequiredTagTheBoardDoesNotTake) {
  const struct {
    const char* headers;
    const char* unsupported;  // empty: nothing to refuse
    bool refused;
  } cases[] = {
      {"", "", false},
      {"Require: timer\r\n", "", false},
      {"Require: timer,100rel\r\n", "100rel", true},
      {"Require:  100rel ,\t timer , foo\r\nRequire: bar\r\n", "100rel, foo, bar", true},
      {"Require: , timer,\r\n", "", false},
      {"Require: Timer\r\n", "Timer", true},  // option tags are compared as written
      {"Require: \"x\"\r\n", "", true},       // refused, but not named back
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.headers);
    const auto required = requiredOf(c.headers);
    EXPECT_EQ(required.unsupported, c.unsupported);
    EXPECT_EQ(required.refused, c.refused);
  }
}

}  // namespace
}  // namespace board::sip
