// SPDX-License-Identifier: BSD-3-Clause
// Digest authentication of incoming INVITEs (RFC 3261 22.4, RFC 2617 MD5 with qop=auth), as a
// PBX trunk that authenticates to the board expects: an INVITE without credentials gets 401 with
// a challenge, one with credentials for our realm, user and password rings. The nonce carries
// its own time and an HMAC, under a key made at the start, of that time, the INVITE's Call-ID
// and its source address, so the board keeps no table a flood could fill and an answer cannot
// be taken to another call or from another address; a nonce is good for kNonceLifetime_s and
// for one call: a nonce that passed once is challenged again. The answer's uri must be the
// Request-URI, so it cannot be moved to another request. Wrong answers are counted per source
// (AuthAttempts.h), so that passwords cannot be guessed at the network's rate. SIP thread.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "sip/Libre.h"
#include "sip/security/AuthAttempts.h"
#include "sip/settings/SipSettings.h"

namespace board::sip {

class InboundAuth {
 public:
  static constexpr int kNonceLifetime_s = 300;
  static constexpr char kRealm[] = "kantorix4";

  enum class Verdict {
    Pass,
    Challenge,      // no credentials; not for our realm, nonce, call or Request-URI; used: 401
    StaleNonce,     // a nonce of ours too old: 401 with a new one, stale=true
    WrongUser,      // 403
    WrongResponse,  // 403: the password does not match
    LockedOut,      // 403: this wrong answer was one too many, the source is refused for a while
    Throttled,      // 403 unchecked: too many wrong answers from this source lately
  };

  explicit InboundAuth(const InboundAuthSettings& settings);
  ~InboundAuth();  // the password's digest does not outlive its use

  bool enabled() const { return enabled_; }
  Verdict check(const struct sip_msg* request, std::chrono::system_clock::time_point now);
  // The WWW-Authenticate header (with its CRLF) of a 401 to `request`.
  std::string challenge(const struct sip_msg* request, std::chrono::system_clock::time_point now, bool stale) const;
  // The sources whose lock has run out since the last call, with what was refused in it.
  std::vector<AuthAttempts::EndedLock> endedLocks(std::chrono::system_clock::time_point now);

 private:
  std::string nonceAt(std::int64_t time_s, const struct sip_msg* request) const;
  bool nonceFresh(const struct pl& nonce, const struct sip_msg* request, std::int64_t now_s, bool& stale) const;
  // Remembers a nonce that passed, until it would be stale anyway; false when it had passed before.
  bool firstUse(const struct pl& nonce, std::int64_t now_s);

  bool enabled_;
  std::string user_;
  std::array<std::uint8_t, 16> ha1_{};  // MD5(user:realm:password)
  std::array<std::uint8_t, 20> nonceKey_{};
  AuthAttempts attempts_;
  std::unordered_map<std::string, std::int64_t> usedNonces_;  // only answers that passed: no flood fills it
};

}  // namespace board::sip
