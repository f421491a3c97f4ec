// SPDX-License-Identifier: BSD-3-Clause
#include "sip/InboundAuth.h"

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

std::string InboundAuth::nonceAt(std::int64_t time_s) const {
  char stamp[17];
  std::snprintf(stamp, sizeof stamp, "%016llx", static_cast<unsigned long long>(time_s));
  std::array<std::uint8_t, 20> mac{};
  hmac_sha1(nonceKey_.data(), nonceKey_.size(), reinterpret_cast<const std::uint8_t*>(stamp), 16, mac.data(),
            mac.size());
  return std::string(stamp) + hex(mac.data(), 12);
}

bool InboundAuth::nonceFresh(const struct pl& nonce, std::int64_t now_s, bool& stale) const {
  stale = false;
  if (nonce.l != 16 + 24) return false;
  const std::string text(nonce.p, nonce.l);
  unsigned long long time_s = 0;
  if (std::sscanf(text.c_str(), "%16llx", &time_s) != 1) return false;
  const std::string expected = nonceAt(static_cast<std::int64_t>(time_s));
  if (CRYPTO_memcmp(expected.data(), text.data(), expected.size()) != 0) return false;
  const auto age_s = now_s - static_cast<std::int64_t>(time_s);
  stale = age_s < 0 || age_s > kNonceLifetime_s;
  return !stale;
}

std::string InboundAuth::challenge(std::chrono::system_clock::time_point now, bool stale) const {
  return std::string("WWW-Authenticate: Digest realm=\"") + kRealm + "\", nonce=\"" + nonceAt(seconds(now)) +
         "\", algorithm=MD5, qop=\"auth\"" + (stale ? ", stale=true" : "") + "\r\n";
}

InboundAuth::Verdict InboundAuth::check(const struct sip_msg* request,
                                        std::chrono::system_clock::time_point now) const {
  if (!enabled_) return Verdict::Pass;
  const struct sip_hdr* header = sip_msg_hdr(request, SIP_HDR_AUTHORIZATION);
  struct httpauth_digest_resp response {};
  if (!header || httpauth_digest_response_decode(&response, &header->val) != 0 ||
      pl_strcmp(&response.realm, kRealm) != 0)
    return Verdict::Challenge;
  bool stale = false;
  if (!nonceFresh(response.nonce, seconds(now), stale)) return stale ? Verdict::StaleNonce : Verdict::Challenge;
  if (pl_strcmp(&response.username, user_.c_str()) != 0) return Verdict::WrongUser;
  if (httpauth_digest_response_auth(&response, &request->met, ha1_.data()) != 0) return Verdict::WrongResponse;
  return Verdict::Pass;
}

}  // namespace board::sip
