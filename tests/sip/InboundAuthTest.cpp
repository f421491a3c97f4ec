// SPDX-License-Identifier: BSD-3-Clause
// Digest authentication of an incoming INVITE as the board checks it, on requests decoded by
// libre: the right response passes; a stale, forged or foreign nonce is challenged again; a
// wrong password or user is refused.
#include <gtest/gtest.h>

#include <regex>

#include "sip/InboundAuth.h"

using board::sip::InboundAuth;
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

// The cases fill these fields by position, so their order matters.
struct Credentials {
  std::string user = "pbx";
  std::string password = "segredo";
  std::string realm = InboundAuth::kRealm;
  std::string nonce;
};

// An INVITE with the Authorization a client computes (RFC 2617, qop=auth); none when nonce is empty.
std::string invite(const Credentials& c) {
  // The same text must stand in the request line, in the header's uri and in the hash, or the
  // response would not belong to this request.
  const std::string uri = "sip:porta1@127.0.0.1";
  std::string authorization;
  if (!c.nonce.empty()) {
    const auto ha1 = md5Hex(c.user + ":" + c.realm + ":" + c.password);
    // The count 00000001, the client nonce abc and qop auth are hashed here and sent in the header
    // below; a change in one place needs the same in the other.
    const auto response = md5Hex(ha1 + ":" + c.nonce + ":00000001:abc:auth:" + md5Hex("INVITE:" + uri));
    authorization = "Authorization: Digest username=\"" + c.user + "\", realm=\"" + c.realm + "\", nonce=\"" + c.nonce +
                    "\", uri=\"" + uri + "\", response=\"" + response +
                    "\", algorithm=MD5, qop=auth, nc=00000001, cnonce=\"abc\"\r\n";
  }
  return "INVITE " + uri +
         " SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:5070;branch=z9hG4bK1\r\n"
         "From: <sip:a@127.0.0.1>;tag=1\r\nTo: <" +
         uri + ">\r\nCall-ID: x\r\nCSeq: 2 INVITE\r\n" + authorization + "Content-Length: 0\r\n\r\n";
}

InboundAuth::Verdict check(const InboundAuth& auth, const std::string& text, std::chrono::system_clock::time_point at) {
  struct mbuf* buffer = mbuf_alloc(text.size());
  (void)mbuf_write_mem(buffer, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  // Writing leaves the position at the end, and decoding reads from the position on, so it goes
  // back to the start.
  buffer->pos = 0;
  struct sip_msg* msg = nullptr;
  EXPECT_EQ(sip_msg_decode(&msg, buffer), 0) << text;
  // A failed decode is reported above but does not stop the test, so a null message must not reach
  // auth.check.
  const auto verdict = msg ? auth.check(msg, at) : InboundAuth::Verdict::Challenge;
  // Both references taken here are given back; mem_deref accepts null, as after a failed decode.
  mem_deref(msg);
  mem_deref(buffer);
  return verdict;
}

}  // namespace

TEST(InboundAuth, OnlyTheRightResponseToAFreshNonceOfOursPasses) {
  const InboundAuth auth(board::sip::InboundAuthSettings{"pbx", "segredo"});
  // One fixed time for issuing and checking, so a nonce's age in a case is exactly its later: 299
  // s still passes and 301 s is stale.
  const auto now = std::chrono::system_clock::now();
  std::smatch found;
  // Kept in a named string because found holds iterators into it, not copies.
  const std::string challenge = auth.challenge(now, false);
  ASSERT_TRUE(std::regex_search(challenge, found, std::regex("nonce=\"([0-9a-f]+)\""))) << challenge;
  const std::string nonce = found[1];
  std::string forged = nonce;
  // Changes one hex digit, so the forged nonce keeps its length and alphabet and can fail on its
  // value alone.
  forged.back() = forged.back() == '0' ? '1' : '0';
  // Made with the same user and password, so these cannot be what tells the two nonces apart.
  const InboundAuth other(board::sip::InboundAuthSettings{"pbx", "segredo"});
  std::smatch foreign;
  const std::string otherChallenge = other.challenge(now, false);
  ASSERT_TRUE(std::regex_search(otherChallenge, foreign, std::regex("nonce=\"([0-9a-f]+)\"")));

  using V = InboundAuth::Verdict;
  // The client hashes whatever the case gives it, so a wrong user or realm still comes with a
  // response consistent with itself. The stale case has the right password: its verdict is about
  // age, not the credentials.
  const struct {
    const char* what;
    Credentials credentials;
    std::chrono::seconds later;
    V verdict;
  } cases[] = {
      {"the right ones", {"pbx", "segredo", InboundAuth::kRealm, nonce}, 0s, V::Pass},
      {"the right ones, near the nonce's end", {"pbx", "segredo", InboundAuth::kRealm, nonce}, 299s, V::Pass},
      {"none", {"pbx", "segredo", InboundAuth::kRealm, ""}, 0s, V::Challenge},
      {"a stale nonce", {"pbx", "segredo", InboundAuth::kRealm, nonce}, 301s, V::StaleNonce},
      {"a forged nonce", {"pbx", "segredo", InboundAuth::kRealm, forged}, 0s, V::Challenge},
      {"another board's nonce", {"pbx", "segredo", InboundAuth::kRealm, foreign[1]}, 0s, V::Challenge},
      {"another realm", {"pbx", "segredo", "outro", nonce}, 0s, V::Challenge},
      {"the wrong password", {"pbx", "errada", InboundAuth::kRealm, nonce}, 0s, V::WrongResponse},
      {"another user", {"ramal", "segredo", InboundAuth::kRealm, nonce}, 0s, V::WrongUser},
  };
  for (const auto& c : cases) EXPECT_EQ(check(auth, invite(c.credentials), now + c.later), c.verdict) << c.what;
}
