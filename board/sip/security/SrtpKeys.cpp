// SPDX-License-Identifier: BSD-3-Clause
#include "sip/security/SrtpKeys.h"

#include <string.h>
#include <sys/random.h>

#include <array>

namespace board::sip {

namespace {

constexpr std::size_t kKey128_bytes = 16 + 14;  // AES-128 key and 112-bit salt
constexpr std::size_t kKey256_bytes = 32 + 14;

constexpr std::array<SrtpSuite, 4> kSuites = {{
    {"AES_CM_128_HMAC_SHA1_80", SRTP_AES_CM_128_HMAC_SHA1_80, kKey128_bytes},
    {"AES_CM_128_HMAC_SHA1_32", SRTP_AES_CM_128_HMAC_SHA1_32, kKey128_bytes},
    {"AES_256_CM_HMAC_SHA1_80", SRTP_AES_256_CM_HMAC_SHA1_80, kKey256_bytes},
    {"AES_256_CM_HMAC_SHA1_32", SRTP_AES_256_CM_HMAC_SHA1_32, kKey256_bytes},
}};

constexpr std::string_view kInline = "inline:";

std::string_view nextField(std::string_view& rest) {
  const auto start = rest.find_first_not_of(' ');
  if (start == std::string_view::npos) {
    rest = {};
    return {};
  }
  rest.remove_prefix(start);
  const auto end = rest.find(' ');
  const auto field = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  return field;
}

}  // namespace

SdesCrypto::~SdesCrypto() {
  if (!masterKey.empty()) ::explicit_bzero(masterKey.data(), masterKey.size());
}

std::optional<SdesCrypto> parseCrypto(std::string_view value) {
  std::string_view rest = value;
  const auto tag = nextField(rest);
  const auto suiteName = nextField(rest);
  const auto keyParams = nextField(rest);
  // Session parameters (UNENCRYPTED_SRTP, KDR and the like) change what the keys mean.
  if (tag.empty() || tag.size() > 9 || !nextField(rest).empty()) return std::nullopt;
  SdesCrypto crypto;
  for (const auto& suite : kSuites)
    if (suiteName == suite.name) crypto.suite = &suite;
  // One key, inline, without a master key identifier (libre's SRTP has none).
  if (!crypto.suite || keyParams.rfind(kInline, 0) != 0 || keyParams.find(';') != std::string_view::npos)
    return std::nullopt;
  auto key = keyParams.substr(kInline.size());
  const auto bar = key.find('|');
  if (bar != std::string_view::npos) {
    if (key.find('|', bar + 1) != std::string_view::npos) return std::nullopt;  // an MKI
    key = key.substr(0, bar);                                                   // the lifetime is not held to
  }
  crypto.masterKey.resize(key.size());
  std::size_t decoded = crypto.masterKey.size();
  if (base64_decode(key.data(), key.size(), crypto.masterKey.data(), &decoded) != 0 ||
      decoded != crypto.suite->masterKey_bytes)
    return std::nullopt;
  crypto.masterKey.resize(decoded);
  crypto.tag = std::string(tag);
  return crypto;
}

std::optional<SdesCrypto> answerCrypto(const SdesCrypto& offered) {
  SdesCrypto ours;
  ours.tag = offered.tag;
  ours.suite = offered.suite;
  ours.masterKey.resize(offered.suite->masterKey_bytes);
  if (::getrandom(ours.masterKey.data(), ours.masterKey.size(), 0) != static_cast<ssize_t>(ours.masterKey.size()))
    return std::nullopt;
  return ours;
}

std::string cryptoAttributeValue(const SdesCrypto& crypto) {
  std::array<char, 128> text{};
  std::size_t length = text.size();
  if (base64_encode(crypto.masterKey.data(), crypto.masterKey.size(), text.data(), &length) != 0) return {};
  return crypto.tag + " " + crypto.suite->name + " " + std::string(kInline) + std::string(text.data(), length);
}

bool makeSrtp(const SdesCrypto& crypto, LibreRef<struct srtp>& srtp) {
  return srtp_alloc(srtp.out(), crypto.suite->suite, crypto.masterKey.data(), crypto.masterKey.size(), 0) == 0;
}

}  // namespace board::sip
