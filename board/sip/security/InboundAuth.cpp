// SPDX-License-Identifier: BSD-3-Clause
#include "sip/security/InboundAuth.h"

#include <openssl/crypto.h>

#include <cstdio>

namespace board::sip {

namespace {

std::string hex(const std::uint8_t* bytes, std::size_t n) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 0xF];
  }
  return out;
}

std::int64_t seconds(std::chrono::system_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

// The source a nonce is bound to and wrong answers are counted for: its address, not its port,
// which a new TCP connection changes.
std::string sourceOf(const struct sip_msg* request) {
  char text[64] = "";
  (void)re_snprintf(text, sizeof text, "%j", &request->src);
  return text;
}

}  // namespace

InboundAuth::InboundAuth(const InboundAuthSettings& settings) : enabled_(settings.enabled()), user_(settings.user) {
  if (!enabled_) return;
  std::string secret = user_ + ":" + kRealm + ":" + settings.password;
  md5(reinterpret_cast<const std::uint8_t*>(secret.data()), secret.size(), ha1_.data());
  OPENSSL_cleanse(secret.data(), secret.size());
  rand_bytes(nonceKey_.data(), nonceKey_.size());
}

InboundAuth::~InboundAuth() {
  OPENSSL_cleanse(ha1_.data(), ha1_.size());
  OPENSSL_cleanse(nonceKey_.data(), nonceKey_.size());
}

std::string InboundAuth::nonceAt(std::int64_t time_s, const struct sip_msg* request) const {
  char stamp[17];
  std::snprintf(stamp, sizeof stamp, "%016llx", static_cast<unsigned long long>(time_s));
  const std::string bound =
      std::string(stamp) + '\n' + std::string(request->callid.p, request->callid.l) + '\n' + sourceOf(request);
  std::array<std::uint8_t, 20> mac{};
  hmac_sha1(nonceKey_.data(), nonceKey_.size(), reinterpret_cast<const std::uint8_t*>(bound.data()), bound.size(),
            mac.data(), mac.size());
  return std::string(stamp) + hex(mac.data(), 12);
}

bool InboundAuth::nonceFresh(const struct pl& nonce, const struct sip_msg* request, std::int64_t now_s,
                             bool& stale) const {
  stale = false;
  if (nonce.l != 16 + 24) return false;
  const std::string text(nonce.p, nonce.l);
  unsigned long long time_s = 0;
  if (std::sscanf(text.c_str(), "%16llx", &time_s) != 1) return false;
  const std::string expected = nonceAt(static_cast<std::int64_t>(time_s), request);
  if (CRYPTO_memcmp(expected.data(), text.data(), expected.size()) != 0) return false;
  const auto age_s = now_s - static_cast<std::int64_t>(time_s);
  stale = age_s < 0 || age_s > kNonceLifetime_s;
  return !stale;
}

bool InboundAuth::firstUse(const struct pl& nonce, std::int64_t now_s) {
  std::erase_if(usedNonces_, [&](const auto& used) { return used.second <= now_s; });
  return usedNonces_.emplace(std::string(nonce.p, nonce.l), now_s + kNonceLifetime_s + 1).second;
}

std::vector<AuthAttempts::EndedLock> InboundAuth::endedLocks(std::chrono::system_clock::time_point now) {
  return attempts_.endedLocks(seconds(now));
}

std::string InboundAuth::challenge(const struct sip_msg* request, std::chrono::system_clock::time_point now,
                                   bool stale) const {
  return std::string("WWW-Authenticate: Digest realm=\"") + kRealm + "\", nonce=\"" + nonceAt(seconds(now), request) +
         "\", algorithm=MD5, qop=\"auth\"" + (stale ? ", stale=true" : "") + "\r\n";
}

InboundAuth::Verdict InboundAuth::check(const struct sip_msg* request, std::chrono::system_clock::time_point now) {
  if (!enabled_) return Verdict::Pass;
  const struct sip_hdr* header = sip_msg_hdr(request, SIP_HDR_AUTHORIZATION);
  struct httpauth_digest_resp response {};
  if (!header || httpauth_digest_response_decode(&response, &header->val) != 0 ||
      pl_strcmp(&response.realm, kRealm) != 0)
    return Verdict::Challenge;
  const std::int64_t now_s = seconds(now);
  const std::string source = sourceOf(request);
  if (attempts_.gate(source, now_s) != AuthAttempts::Gate::Check) return Verdict::Throttled;
  bool stale = false;
  if (!nonceFresh(response.nonce, request, now_s, stale)) return stale ? Verdict::StaleNonce : Verdict::Challenge;
  // An answer for another request is no answer to this one (RFC 2617 3.2.2: the same Request-URI).
  if (pl_cmp(&response.uri, &request->ruri) != 0) return Verdict::Challenge;
  const bool wrongUser = pl_strcmp(&response.username, user_.c_str()) != 0;
  if (wrongUser || httpauth_digest_response_auth(&response, &request->met, ha1_.data()) != 0) {
    if (attempts_.failed(source, now_s)) return Verdict::LockedOut;
    return wrongUser ? Verdict::WrongUser : Verdict::WrongResponse;
  }
  if (!firstUse(response.nonce, now_s)) return Verdict::Challenge;
  attempts_.passed(source);
  return Verdict::Pass;
}

}  // namespace board::sip
