// SPDX-License-Identifier: BSD-3-Clause
// SRTP keys as SDES carries them in the SDP (RFC 4568): the offer's a=crypto lines read, the
// first suite we can use taken, our own master key made for the answer, and the libre SRTP
// context each key drives (RFC 3711). SIP thread; the contexts are then used by one thread each.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sip/Libre.h"

namespace board::sip {

struct SrtpSuite {
  const char* name;  // as SDES names it
  enum srtp_suite suite;
  std::size_t masterKey_bytes;  // key and salt
};

// One a=crypto attribute we can use: its tag, suite and the offerer's master key and salt.
struct SdesCrypto {
  std::string tag;
  const SrtpSuite* suite = nullptr;
  std::vector<std::uint8_t> masterKey;

  SdesCrypto() = default;
  SdesCrypto(const SdesCrypto&) = default;
  SdesCrypto& operator=(const SdesCrypto&) = default;
  ~SdesCrypto();  // the key does not outlive its use
};

// The attribute's value after "a=crypto:"; nothing when it names a suite, a key form or a
// session parameter we do not take.
std::optional<SdesCrypto> parseCrypto(std::string_view value);
// The answer's attribute for `offered`, with a new key of ours; nothing when no random key
// could be made.
std::optional<SdesCrypto> answerCrypto(const SdesCrypto& offered);
std::string cryptoAttributeValue(const SdesCrypto& crypto);

// The context that encrypts or decrypts with the crypto's key; false when libre refuses it.
bool makeSrtp(const SdesCrypto& crypto, LibreRef<struct srtp>& srtp);

}  // namespace board::sip
