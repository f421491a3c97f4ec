// SPDX-License-Identifier: BSD-3-Clause
#include "CallSrtp.h"

#include <sys/random.h>

#include <array>
#include <stdexcept>
#include <string_view>

namespace ktx::sip_test {
namespace {

// Protects a call's RTP with keys exchanged in the SDP: offerAttribute publishes our key, start
// reads the peer's from its answer, and a helper on the UDP socket then encrypts and decrypts
// datagrams in place. renewKey changes the key to offer, but the running contexts stay until start
// is called again.
constexpr std::size_t kMasterKey_bytes = 30;  // AES-128 key and 112-bit salt
constexpr std::string_view kInline = "inline:";

}  // namespace

CallSrtp::CallSrtp(bool sendsWithAnotherKey) : ownKey_(kMasterKey_bytes), sendsWithAnotherKey_(sendsWithAnotherKey) {
  renewKey();
}

void CallSrtp::renewKey() {
  if (getrandom(ownKey_.data(), ownKey_.size(), 0) != static_cast<ssize_t>(ownKey_.size()))
    throw std::runtime_error("no random SRTP key");
  sendingKey_ = ownKey_;
  // Flipping one byte is enough for the peer, who holds the offered key, to fail authentication on
  // what is sent.
  if (sendsWithAnotherKey_) sendingKey_[0] ^= 0xFF;
}

// The helper goes before the socket that would free it too.
CallSrtp::~CallSrtp() { helper_.reset(); }

std::string CallSrtp::offerAttribute() const {
  std::array<char, 64> text{};
  // Goes in as the buffer's size and comes back as the text's length: 30 bytes make 40 characters,
  // within the 64.
  std::size_t length = text.size();
  checkLibre(base64_encode(ownKey_.data(), ownKey_.size(), text.data(), &length), "SRTP key encoding");
  return std::string("1 ") + kSuite + " " + std::string(kInline) + std::string(text.data(), length);
}

bool CallSrtp::start(const char* answerAttribute, struct udp_sock* socket) {
  if (!answerAttribute) return false;
  const std::string_view answer(answerAttribute);
  const auto at = answer.find(kInline);
  if (answer.find(kSuite) == std::string_view::npos || at == std::string_view::npos) return false;
  auto key = answer.substr(at + kInline.size());
  // Cuts off a lifetime, MKI or session parameter: "KEY|2^20" becomes "KEY".
  key = key.substr(0, key.find_first_of("| "));
  std::vector<std::uint8_t> theirs(key.size());
  std::size_t decoded = theirs.size();
  if (base64_decode(key.data(), key.size(), theirs.data(), &decoded) != 0 || decoded != kMasterKey_bytes) return false;
  struct srtp* encrypt = nullptr;
  struct srtp* decrypt = nullptr;
  checkLibre(srtp_alloc(&encrypt, SRTP_AES_CM_128_HMAC_SHA1_80, sendingKey_.data(), sendingKey_.size(), 0), "SRTP out");
  encrypt_.reset(encrypt);
  checkLibre(srtp_alloc(&decrypt, SRTP_AES_CM_128_HMAC_SHA1_80, theirs.data(), decoded, 0), "SRTP in");
  decrypt_.reset(decrypt);
  struct udp_helper* helper = nullptr;
  // The old helper goes first, otherwise a second answer would leave two on the socket and packets
  // would be encrypted twice.
  helper_.reset();
  checkLibre(udp_register_helper(&helper, socket, 0, &CallSrtp::onSend, &CallSrtp::onReceive, this), "SRTP helper");
  helper_.reset(helper);
  return true;
}

bool CallSrtp::onSend(int* err, ::sa* /*dst*/, ::mbuf* mb, void* arg) {
  *err = srtp_encrypt(static_cast<CallSrtp*>(arg)->encrypt_.get(), mb);
  // False lets the datagram go on to be sent; a failed encryption reaches libre through err.
  return false;
}

bool CallSrtp::onReceive(::sa* /*src*/, ::mbuf* mb, void* arg) {
  auto* self = static_cast<CallSrtp*>(arg);
  if (srtp_decrypt(self->decrypt_.get(), mb) == 0) return false;
  ++self->rejected_;
  // True marks the datagram as handled, so one that fails authentication or replay checks never
  // reaches the RTP handler.
  return true;
}

}  // namespace ktx::sip_test
