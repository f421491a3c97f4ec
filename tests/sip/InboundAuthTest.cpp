// SPDX-License-Identifier: BSD-3-Clause
// Digest authentication of an incoming INVITE as the board checks it, on requests decoded by
// libre: the right response passes once; a stale, forged or foreign nonce is challenged again,
// as is an answer taken to another call, address or Request-URI, or used a second time; a wrong
// password or user is refused, and a source that keeps guessing is slowed, then refused a while.
#include <gtest/gtest.h>

#include <regex>

#include "sip/security/InboundAuth.h"

using board::sip::AuthAttempts;
using board::sip::InboundAuth;
using V = InboundAuth::Verdict;
using namespace std::chrono_literals;

namespace {

// Gives the 32 lower-case hex digits that digest authentication hashes again as text: byte 0xA3
// becomes "a3". With it invite() does a client's part, computing the response to a nonce taken
// from a real challenge, and check() has libre decode the request before the board's code judges
// it.
std::string md5Hex(const std::string& text) {
  std::uint8_t digest[16];
  md5(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), digest);
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (auto b : digest) out += {kDigits[b >> 4], kDigits[b & 0xF]};
  return out;
}

struct Credentials {
  std::string user = "pbx";
  std::string password = "segredo";
  std::string realm = InboundAuth::kRealm;
  std::string nonce = "";                    // none: no Authorization
  std::string uri = "sip:porta1@127.0.0.1";  // what the answer was computed for
};

struct Request {
  std::string callId = "chamada-1";
  std::string source = "192.0.2.5";
  std::string requestUri = "sip:porta1@127.0.0.1";
};

// An INVITE with the Authorization a client computes (RFC 2617, qop=auth); none when nonce is empty.
std::string invite(const Credentials& c, const Request& r) {
  std::string authorization;
  if (!c.nonce.empty()) {
    const auto ha1 = md5Hex(c.user + ":" + c.realm + ":" + c.password);
    const auto response = md5Hex(ha1 + ":" + c.nonce + ":00000001:abc:auth:" + md5Hex("INVITE:" + c.uri));
    authorization = "Authorization: Digest username=\"" + c.user + "\", realm=\"" + c.realm + "\", nonce=\"" + c.nonce +
                    "\", uri=\"" + c.uri + "\", response=\"" + response +
                    "\", algorithm=MD5, qop=auth, nc=00000001, cnonce=\"abc\"\r\n";
  }
  return "INVITE " + r.requestUri +
         " SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:5070;branch=z9hG4bK1\r\n"
         "From: <sip:a@127.0.0.1>;tag=1\r\nTo: <" +
         r.requestUri + ">\r\nCall-ID: " + r.callId + "\r\nCSeq: 2 INVITE\r\n" + authorization +
         "Content-Length: 0\r\n\r\n";
}

// Runs `use` on the request decoded by libre, from the request's source.
template <typename Use>
auto withRequest(const std::string& text, const std::string& source, Use use) {
  struct mbuf* buffer = mbuf_alloc(text.size());
  (void)mbuf_write_mem(buffer, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  buffer->pos = 0;
  struct sip_msg* msg = nullptr;
  EXPECT_EQ(sip_msg_decode(&msg, buffer), 0) << text;
  if (msg) sa_set_str(&msg->src, source.c_str(), 5070);
  auto result = use(msg);
  mem_deref(msg);
  mem_deref(buffer);
  return result;
}

V check(InboundAuth& auth, const Credentials& c, const Request& r, std::chrono::system_clock::time_point at) {
  return withRequest(invite(c, r), r.source,
                     [&](const struct sip_msg* msg) { return msg ? auth.check(msg, at) : V::Challenge; });
}

// The nonce of the challenge a 401 to this request carries.
std::string nonceFor(const InboundAuth& auth, const Request& r, std::chrono::system_clock::time_point at) {
  const std::string header =
      withRequest(invite({}, r), r.source, [&](const struct sip_msg* msg) { return auth.challenge(msg, at, false); });
  std::smatch found;
  EXPECT_TRUE(std::regex_search(header, found, std::regex("nonce=\"([0-9a-f]+)\""))) << header;
  return found[1];
}

}  // namespace

TEST(InboundAuth, OnlyTheRightResponseToAFreshNonceOfOursForThisCallPassesAndOnlyOnce) {
  const auto now = std::chrono::system_clock::now();
  const Request call;
  const struct {
    const char* what;
    Credentials credentials;  // nonce: filled in from a challenge to `call` unless given
    Request request;
    std::chrono::seconds later;
    V verdict;
  } cases[] = {
      {"the right ones", {}, call, 0s, V::Pass},
      {"the right ones, near the nonce's end", {}, call, 299s, V::Pass},
      {"a stale nonce", {}, call, 301s, V::StaleNonce},
      {"a forged nonce", {.nonce = "forged"}, call, 0s, V::Challenge},
      {"another board's nonce", {.nonce = "other"}, call, 0s, V::Challenge},
      {"another realm", {.realm = "outro"}, call, 0s, V::Challenge},
      {"replayed in another call", {}, {.callId = "chamada-2"}, 0s, V::Challenge},
      {"replayed from another address", {}, {.source = "198.51.100.9"}, 0s, V::Challenge},
      {"computed for another Request-URI", {.uri = "sip:porta2@127.0.0.1"}, call, 0s, V::Challenge},
      {"the wrong password", {.password = "errada"}, call, 0s, V::WrongResponse},
      {"another user", {.user = "ramal"}, call, 0s, V::WrongUser},
  };
  for (const auto& c : cases) {
    InboundAuth auth(board::sip::InboundAuthSettings{"pbx", "segredo"});
    Credentials credentials = c.credentials;
    const std::string nonce = nonceFor(auth, call, now);
    if (credentials.nonce == "forged")
      credentials.nonce = nonce.substr(0, nonce.size() - 1) + (nonce.back() == '0' ? '1' : '0');
    else if (credentials.nonce == "other")
      credentials.nonce = nonceFor(InboundAuth(board::sip::InboundAuthSettings{"pbx", "segredo"}), call, now);
    else
      credentials.nonce = nonce;
    EXPECT_EQ(check(auth, credentials, c.request, now + c.later), c.verdict) << c.what;
  }
  InboundAuth auth(board::sip::InboundAuthSettings{"pbx", "segredo"});
  Credentials right;
  right.nonce = nonceFor(auth, call, now);
  EXPECT_EQ(check(auth, right, call, now), V::Pass);
  EXPECT_EQ(check(auth, right, call, now + 1s), V::Challenge) << "a nonce that passed passed again";
  EXPECT_EQ(check(auth, {}, call, now), V::Challenge);
}

TEST(InboundAuth, ASourceThatKeepsGuessingIsSlowedThenRefusedAWhileAndOthersStillPass) {
  InboundAuth auth(board::sip::InboundAuthSettings{"pbx", "segredo"});
  auto now = std::chrono::system_clock::now();
  const Request guesser{.source = "203.0.113.66"};
  const Request pbx{.callId = "do-pabx", .source = "192.0.2.5"};
  Credentials wrong{.password = "chute"};
  wrong.nonce = nonceFor(auth, guesser, now);
  for (int i = 0; i < AuthAttempts::kFreeFailures; ++i) EXPECT_EQ(check(auth, wrong, guesser, now), V::WrongResponse);
  // Slowed: one answer checked each kSlowInterval_s, the others refused unchecked.
  EXPECT_EQ(check(auth, wrong, guesser, now), V::Throttled);
  int checked = AuthAttempts::kFreeFailures;
  V last = V::WrongResponse;
  while (last != V::LockedOut && checked < 100) {
    now += std::chrono::seconds(AuthAttempts::kSlowInterval_s);
    wrong.nonce = nonceFor(auth, guesser, now);
    last = check(auth, wrong, guesser, now);
    ++checked;
    EXPECT_EQ(check(auth, wrong, guesser, now), V::Throttled);
  }
  EXPECT_EQ(last, V::LockedOut);
  EXPECT_EQ(checked, AuthAttempts::kLockFailures);
  // Locked: not even the right answer is checked; another source's is.
  Credentials right;
  right.nonce = nonceFor(auth, guesser, now);
  EXPECT_EQ(check(auth, right, guesser, now + 10s), V::Throttled);
  Credentials pbxRight;
  pbxRight.nonce = nonceFor(auth, pbx, now);
  EXPECT_EQ(check(auth, pbxRight, pbx, now), V::Pass);
  EXPECT_TRUE(auth.endedLocks(now + 10s).empty());
  now += std::chrono::seconds(AuthAttempts::kLock_s);
  const auto ended = auth.endedLocks(now);
  ASSERT_EQ(ended.size(), 1u);
  EXPECT_EQ(ended[0].source, "203.0.113.66");
  EXPECT_GE(ended[0].refused, 1u);
  right.nonce = nonceFor(auth, guesser, now);
  EXPECT_EQ(check(auth, right, guesser, now), V::Pass);
}
