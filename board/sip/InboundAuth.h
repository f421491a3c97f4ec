// SPDX-License-Identifier: BSD-3-Clause
// Digest authentication of incoming INVITEs (RFC 3261 22.4, RFC 2617 MD5 with qop=auth), as a
// PBX trunk that authenticates to the board expects: an INVITE without credentials gets 401 with
// a challenge, one with credentials for our realm, user and password rings. The nonce carries
// its own time and an HMAC under a key made at the start, so the board keeps no table a flood
// could fill; a nonce is good for kNonceLifetime_s. SIP thread.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <string>

#include "sip/Libre.h"
#include "sip/SipSettings.h"

namespace board::sip {

class InboundAuth {
 public:
  static constexpr int kNonceLifetime_s = 300;
  static constexpr char kRealm[] = "kantorix4";

  enum class Verdict {
    Pass,
    Challenge,      // no credentials, or not for our realm or nonce: 401 with a nonce
    StaleNonce,     // a nonce of ours too old: 401 with a new one, stale=true
    WrongUser,      // 403
    WrongResponse,  // 403: the password does not match
  };

  explicit InboundAuth(const InboundAuthSettings& settings);
  ~InboundAuth();  // the password's digest does not outlive its use

  bool enabled() const { return enabled_; }
  Verdict check(const struct sip_msg* request, std::chrono::system_clock::time_point now) const;
  // The WWW-Authenticate header (with its CRLF) for a 401.
  std::string challenge(std::chrono::system_clock::time_point now, bool stale) const;

 private:
  std::string nonceAt(std::int64_t time_s) const;
  bool nonceFresh(const struct pl& nonce, std::int64_t now_s, bool& stale) const;

  bool enabled_;
  std::string user_;
  std::array<std::uint8_t, 16> ha1_{};  // MD5(user:realm:password)
  std::array<std::uint8_t, 20> nonceKey_{};
};

}  // namespace board::sip
