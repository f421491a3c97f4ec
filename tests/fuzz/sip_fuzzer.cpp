// SPDX-License-Identifier: BSD-3-Clause
// Any bytes as a request that reaches the board's SIP code: libre decodes it, and what our code
// then reads of it (the From name and URI, the Call-ID, the source for the trace, the digest
// credentials, the SDP offer as a call answers it, the a=crypto lines, RFC 4733 events,
// Session-Expires, and the Require tags it names back) must neither
// crash nor put a control character in the trace or in a header of ours. The same bytes also go through the
// `permitir` parser and the trace's escaping on their own.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "sip/Libre.h"
#include "sip/agreement/SdpAgreement.h"
#include "sip/security/AddressFilter.h"
#include "sip/security/InboundAuth.h"
#include "sip/security/SrtpKeys.h"
#include "sip/signalling/CallTrace.h"
#include "sip/signalling/SessionTimer.h"
#include "sip/signalling/SipExtensions.h"
#include "trace/TraceText.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

// One trace field: no byte a terminal or a line reader would act on.
void requireTraceable(const std::string& text) {
  for (unsigned char c : text) require(c >= 0x20 && c != 0x7F);
}

bool takeCrypto(const char*, const char* value, void*) {
  if (!value) return false;
  if (auto offered = board::sip::parseCrypto(value)) {
    require(offered->suite && offered->masterKey.size() == offered->suite->masterKey_bytes);
    if (auto ours = board::sip::answerCrypto(*offered))
      require(board::sip::parseCrypto(board::sip::cryptoAttributeValue(*ours)).has_value());
  }
  return false;
}

// The offer as a call reads it: our media with PCMA, PCMU and telephone-event, the offer decoded
// into it and agreed, the crypto lines read, our answer written.
void answerOffer(struct mbuf* body) {
  struct sa local;
  (void)sa_set_str(&local, "127.0.0.1", 0);
  board::sip::LibreRef<struct sdp_session> sdp;
  struct sdp_media* media = nullptr;
  if (sdp_session_alloc(sdp.out(), &local) != 0 || sdp_media_add(&media, sdp.get(), "audio", 4000, "RTP/AVP") != 0 ||
      sdp_media_set_alt_protos(media, 2, "RTP/AVP", "RTP/SAVP") != 0)
    return;
  board::sip::AgreementTerms terms;
  terms.codecs = {board::sip::Codec::Pcma, board::sip::Codec::Pcmu};
  terms.keysMayTravel = true;
  if (board::sip::offerAll(media, terms.codecs) != 0) return;
  const std::size_t start = body->pos;
  if (sdp_decode(sdp.get(), body, true) == 0) {
    (void)sdp_media_rattr_apply(media, "crypto", takeCrypto, nullptr);
    board::sip::AgreedMedia agreed;
    board::sip::SrtpStep keys;
    if (!board::sip::agreeOffer(media, terms, std::nullopt, agreed, keys)) {
      require(agreed.audioPayloadType >= 0 && agreed.audioPayloadType <= 127);
      require(keys.kind != board::sip::SrtpStep::Kind::Start || keys.ours.suite == keys.theirs.suite);
    }
    board::sip::LibreRef<struct mbuf> answer;
    (void)sdp_encode(answer.out(), sdp.get(), false);
  }
  body->pos = start;
}

void readEvents(const std::uint8_t* data, std::size_t size) {
  board::sip::LibreRef<struct telev> telev;
  if (telev_alloc(telev.out(), TELEV_PTIME) != 0) return;
  for (std::size_t at = 0; at + 4 <= size && at < 64; at += 4) {
    struct mbuf packet;
    mbuf_init(&packet);
    packet.buf = const_cast<std::uint8_t*>(data + at);
    packet.size = packet.end = 4;
    int event = -1;
    bool end = false;
    if (telev_recv(telev.get(), &packet, &event, &end) == 0) require(event >= 0 && event <= 255);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const auto escaped = board::trace::peerText(text);
  requireTraceable(escaped);
  require(escaped.size() <= board::trace::kPeerField_bytes + 3);

  if (size < 128)
    if (auto network = board::sip::parseNetwork(text)) {
      const auto again = board::sip::parseNetwork(board::sip::networkText(*network));
      require(again && again->family == network->family && again->bytes == network->bytes &&
              again->prefix_bits == network->prefix_bits);
    }

  readEvents(data, size);

  board::sip::LibreRef<struct mbuf> buffer;
  buffer.p = mbuf_alloc(size + 1);
  if (!buffer || mbuf_write_mem(buffer.get(), data, size) != 0) return 0;
  buffer.get()->pos = 0;
  board::sip::LibreRef<struct sip_msg> msg;
  if (sip_msg_decode(msg.out(), buffer.get()) != 0) return 0;
  (void)sa_set_str(&msg.get()->src, "192.0.2.7", 5062);
  requireTraceable(board::sip::callTag(msg.get()));
  requireTraceable(board::sip::callerText(msg.get()));
  requireTraceable(board::sip::calledUser(msg.get()));

  static board::sip::InboundAuth auth(board::sip::InboundAuthSettings{"pbx", "segredo"});
  (void)auth.check(msg.get(), std::chrono::system_clock::now());
  (void)auth.challenge(msg.get(), std::chrono::system_clock::now(), false);

  requireTraceable(board::sip::unsupportedRequired(msg.get()));
  require(board::sip::requiresUnsupported(msg.get()) || board::sip::unsupportedRequired(msg.get()).empty());
  if (const struct sip_hdr* hdr = sip_msg_hdr(msg.get(), SIP_HDR_SESSION_EXPIRES))
    if (auto expires = board::sip::parseSessionExpires(std::string_view(hdr->val.p, hdr->val.l)))
      require(expires->interval_s > 0);

  if (msg.get()->mb && mbuf_get_left(msg.get()->mb) > 0) answerOffer(msg.get()->mb);
  return 0;
}
