// SPDX-License-Identifier: BSD-3-Clause
// A caller's SRTP (RFC 3711) with its keys in the SDP (RFC 4568): the offer's a=crypto with a
// fresh key, the answer's key taken, and every RTP packet of the call's socket encrypted on its
// way out and decrypted on its way in, below the RTP code, as libre's helpers allow. Libre
// thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Libre.h"

namespace ktx::sip_test {

class CallSrtp {
 public:
  static constexpr const char* kSuite = "AES_CM_128_HMAC_SHA1_80";

  // `sendsWithAnotherKey`: packets go out under a key other than the offered one, as a peer
  // whose key got mixed up would send them.
  explicit CallSrtp(bool sendsWithAnotherKey = false);
  ~CallSrtp();
  CallSrtp(const CallSrtp&) = delete;
  CallSrtp& operator=(const CallSrtp&) = delete;

  // "1 AES_CM_128_HMAC_SHA1_80 inline:<key>", for the offer's a=crypto.
  std::string offerAttribute() const;
  // A fresh key for the next offer; the one in use stays until the answer to it.
  void renewKey();
  // Takes the answer's a=crypto value and starts protecting the socket with it (again, after a
  // new offer); false when the answer has no key of the suite offered.
  bool start(const char* answerAttribute, struct udp_sock* socket);
  // Packets from the peer that did not authenticate.
  unsigned rejected() const { return rejected_; }

 private:
  static bool onSend(int* err, ::sa* dst, ::mbuf* mb, void* arg);
  static bool onReceive(::sa* src, ::mbuf* mb, void* arg);

  std::vector<std::uint8_t> ownKey_;
  std::vector<std::uint8_t> sendingKey_;
  const bool sendsWithAnotherKey_;
  LibrePtr<struct srtp> encrypt_;
  LibrePtr<struct srtp> decrypt_;
  LibrePtr<struct udp_helper> helper_;
  unsigned rejected_ = 0;
};

}  // namespace ktx::sip_test
