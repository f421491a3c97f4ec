// SPDX-License-Identifier: BSD-3-Clause
// What an offer or an answer agrees for a call's audio, and what the board answers, as libre
// decodes and encodes the SDP: no socket, no SIP.
#include <gtest/gtest.h>

#include <string>

#include "sip/agreement/SdpAgreement.h"
#include "sip/media/G711.h"

namespace board::sip {
namespace {

constexpr char kKey[] = "inline:PS1uQCVeeCFCanVmcjkpPywjNWhcYD0mXXtxaVBR";  // 30 bytes, RFC 4568's example

// Our side as a call makes it: one audio stream on a socket of `terms.rtpFamily`, SAVP answered
// in kind unless SRTP is off, all we can do offered.
class Agreement {
 public:
  explicit Agreement(const AgreementTerms& terms) : terms_(terms) {
    struct sa local;
    (void)sa_set_str(&local, terms.rtpFamily == AF_INET ? "192.0.2.1" : "2001:db8::1", 0);
    EXPECT_EQ(sdp_session_alloc(sdp_.out(), &local), 0);
    EXPECT_EQ(sdp_media_add(&media_, sdp_.get(), "audio", 4000, "RTP/AVP"), 0);
    if (terms.srtp != SrtpPolicy::Off) {
      EXPECT_EQ(sdp_media_set_alt_protos(media_, 2, "RTP/AVP", "RTP/SAVP"), 0);
    }
    EXPECT_EQ(offerAll(media_, terms.codecs), 0);
  }

  // The far end's offer: `media` after its own c= line; an errno value where libre cannot read it.
  std::optional<Refusal> offer(const std::string& media, const std::string& connection = "IN IP4 192.0.2.9",
                               const std::optional<SdesCrypto>& farKey = std::nullopt) {
    if (!decode(description(connection, media), true)) return Refusal::NoOffer;
    return agreeOffer(media_, terms_, farKey, agreed, keys);
  }

  // The answer to our own offer, which goes first; `farKey` the far end's key on an encrypted call.
  std::optional<Refusal> answer(const std::string& media, const std::string& connection = "IN IP4 192.0.2.9",
                                const std::optional<SdesCrypto>& farKey = std::nullopt) {
    LibreRef<struct mbuf> ours;
    EXPECT_EQ(sdp_encode(ours.out(), sdp_.get(), true), 0);
    if (!decode(description(connection, media), false)) return Refusal::NoOffer;
    return agreeAnswer(media_, terms_, farKey, agreed, keys);
  }

  // What we answer, as libre writes it.
  std::string ourAnswer() {
    LibreRef<struct mbuf> out;
    if (sdp_encode(out.out(), sdp_.get(), false) != 0) return {};
    return std::string(reinterpret_cast<const char*>(mbuf_buf(out.get())), mbuf_get_left(out.get()));
  }

  AgreedMedia agreed;
  SrtpStep keys;

 private:
  static std::string description(const std::string& connection, const std::string& media) {
    return "v=0\r\no=- 1 1 " + connection + "\r\ns=-\r\nc=" + connection + "\r\nt=0 0\r\n" + media;
  }
  bool decode(const std::string& text, bool offer) {
    LibreRef<struct mbuf> body;
    body.p = mbuf_alloc(text.size() + 1);
    (void)mbuf_write_str(body.get(), text.c_str());
    body.get()->pos = 0;
    return sdp_decode(sdp_.get(), body.get(), offer) == 0;
  }

  AgreementTerms terms_;
  LibreRef<struct sdp_session> sdp_;
  struct sdp_media* media_ = nullptr;
};

AgreementTerms terms(std::vector<Codec> codecs = {Codec::Pcma, Codec::Pcmu}, SrtpPolicy srtp = SrtpPolicy::Optional,
                     bool keysMayTravel = true, int family = AF_INET) {
  AgreementTerms t;
  t.codecs = std::move(codecs);
  t.srtp = srtp;
  t.keysMayTravel = keysMayTravel;
  t.rtpFamily = family;
  return t;
}

const std::string kG711 = "m=audio 5000 RTP/AVP 0 8 101\r\na=rtpmap:101 telephone-event/8000\r\n";
const std::string kSecure =
    "m=audio 5000 RTP/SAVP 8\r\na=crypto:1 AES_CM_128_HMAC_SHA1_80 " + std::string(kKey) + "\r\n";
const std::string kPlainWithKeys =
    "m=audio 5000 RTP/AVP 8\r\na=crypto:1 AES_CM_128_HMAC_SHA1_80 " + std::string(kKey) + "\r\n";

struct OfferCase {
  const char* name;
  AgreementTerms terms;
  std::string media;
  std::string connection = "IN IP4 192.0.2.9";
  std::optional<Refusal> refusal = std::nullopt;
  Codec codec = Codec::Pcma;
  int audioPayloadType = 8;
  int eventPayloadType = -1;
  enum sdp_dir direction = SDP_SENDRECV;
  int ptime_ms = 20;
  SrtpStep::Kind keys = SrtpStep::Kind::Unchanged;
};

TEST(SdpAgreement, AnOfferAgreesOurFirstLawItHasOrIsRefusedSayingWhy) {
  const OfferCase cases[] = {
      {"our order, not the caller's", terms(), kG711, "IN IP4 192.0.2.9", {}, Codec::Pcma, 8, 101},
      {"the one law we share", terms(), "m=audio 5000 RTP/AVP 0 18\r\n", "IN IP4 192.0.2.9", {}, Codec::Pcmu, 0},
      {"PCMU first when we say so",
       terms({Codec::Pcmu, Codec::Pcma}),
       kG711,
       "IN IP4 192.0.2.9",
       {},
       Codec::Pcmu,
       0,
       101},
      {"no law in common", terms(), "m=audio 5000 RTP/AVP 18 9\r\n", "IN IP4 192.0.2.9", Refusal::NoCommonCodec},
      {"a law we do not take", terms({Codec::Pcmu}), "m=audio 5000 RTP/AVP 8\r\n", "IN IP4 192.0.2.9",
       Refusal::NoCommonCodec},
      {"the audio refused with port 0", terms(), "m=audio 0 RTP/AVP 8\r\n", "IN IP4 192.0.2.9", Refusal::NoCommonCodec},
      {"a caller that only sends",
       terms(),
       "m=audio 5000 RTP/AVP 8\r\na=sendonly\r\n",
       "IN IP4 192.0.2.9",
       {},
       Codec::Pcma,
       8,
       -1,
       SDP_RECVONLY},
      {"a hold the old way",
       terms(),
       "m=audio 5000 RTP/AVP 8\r\n",
       "IN IP4 0.0.0.0",
       {},
       Codec::Pcma,
       8,
       -1,
       SDP_INACTIVE},
      {"longer packets asked for",
       terms(),
       "m=audio 5000 RTP/AVP 8\r\na=ptime:30\r\n",
       "IN IP4 192.0.2.9",
       {},
       Codec::Pcma,
       8,
       -1,
       SDP_SENDRECV,
       30},
      {"IPv6 audio on our IPv4 socket", terms(), kG711, "IN IP6 2001:db8::9", Refusal::NoIpv6MediaAddress},
      {"IPv4 audio on our IPv6 socket", terms({Codec::Pcma}, SrtpPolicy::Optional, true, AF_INET6), kG711,
       "IN IP4 192.0.2.9", Refusal::NoIpv4MediaAddress},
      {"SRTP offered with its keys",
       terms(),
       kSecure,
       "IN IP4 192.0.2.9",
       {},
       Codec::Pcma,
       8,
       -1,
       SDP_SENDRECV,
       20,
       SrtpStep::Kind::Start},
      {"SRTP offered without keys", terms(), "m=audio 5000 RTP/SAVP 8\r\n", "IN IP4 192.0.2.9", Refusal::NoSrtpKeys},
      {"plain RTP where SRTP is obligatory", terms({Codec::Pcma}, SrtpPolicy::Required), "m=audio 5000 RTP/AVP 8\r\n",
       "IN IP4 192.0.2.9", Refusal::NoSrtpKeys},
      {"SRTP keys sent in clear", terms({Codec::Pcma}, SrtpPolicy::Optional, false), kSecure, "IN IP4 192.0.2.9",
       Refusal::SrtpKeysInClear},
      {"keys in clear where plain RTP is allowed",
       terms({Codec::Pcma}, SrtpPolicy::Optional, false),
       kPlainWithKeys,
       "IN IP4 192.0.2.9",
       {},
       Codec::Pcma,
       8},
      {"SRTP where it is off", terms({Codec::Pcma}, SrtpPolicy::Off), kSecure, "IN IP4 192.0.2.9",
       Refusal::NoCommonCodec},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Agreement agreement(c.terms);
    const auto refusal = agreement.offer(c.media, c.connection);
    EXPECT_EQ(refusal, c.refusal);
    if (refusal) continue;
    const auto& agreed = agreement.agreed;
    EXPECT_EQ(agreed.codec, c.codec);
    EXPECT_EQ(agreed.audioPayloadType, c.audioPayloadType);
    EXPECT_EQ(agreed.eventPayloadType, c.eventPayloadType);
    EXPECT_EQ(agreed.direction, c.direction);
    EXPECT_EQ(agreed.ptime_ms, c.ptime_ms);
    EXPECT_EQ(sa_port(&agreed.remote), 5000);
    EXPECT_EQ(agreement.keys.kind, c.keys);
    // The answer carries the one law, the packet length and, for SRTP, our key of the same suite.
    const auto answer = agreement.ourAnswer();
    const std::string law = std::to_string(c.audioPayloadType);
    EXPECT_NE(answer.find(c.eventPayloadType < 0 ? " " + law + "\r\n" : " " + law + " 101\r\n"), std::string::npos)
        << answer;
    EXPECT_NE(answer.find("a=ptime:" + std::to_string(c.ptime_ms) + "\r\n"), std::string::npos) << answer;
    EXPECT_EQ(answer.find("a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:") != std::string::npos,
              c.keys == SrtpStep::Kind::Start)
        << answer;
  }
}

TEST(SdpAgreement, KeysOfferedAgainStandAndAReofferWithoutThemGoesPlain) {
  Agreement first(terms());
  ASSERT_EQ(first.offer(kSecure), std::nullopt);
  ASSERT_EQ(first.keys.kind, SrtpStep::Kind::Start);
  EXPECT_STREQ(first.keys.theirs.suite->name, "AES_CM_128_HMAC_SHA1_80");
  EXPECT_EQ(first.keys.ours.suite, first.keys.theirs.suite);
  EXPECT_NE(first.keys.ours.masterKey, first.keys.theirs.masterKey);
  const SdesCrypto theirs = first.keys.theirs;

  Agreement again(terms());
  ASSERT_EQ(again.offer(kSecure, "IN IP4 192.0.2.9", theirs), std::nullopt);
  EXPECT_EQ(again.keys.kind, SrtpStep::Kind::Unchanged);

  Agreement plain(terms());
  ASSERT_EQ(plain.offer("m=audio 5000 RTP/AVP 8\r\n", "IN IP4 192.0.2.9", theirs), std::nullopt);
  EXPECT_EQ(plain.keys.kind, SrtpStep::Kind::Stop);
  EXPECT_EQ(plain.ourAnswer().find("a=crypto"), std::string::npos);
}

TEST(SdpAgreement, AnAnswerAgreesTheFirstOfOurLawsItKeptOrIsRefused) {
  const struct {
    const char* name;
    std::string media;
    std::string connection;
    std::optional<Refusal> refusal;
    Codec codec = Codec::Pcma;
    int eventPayloadType = -1;
    enum sdp_dir direction = SDP_SENDRECV;
  } cases[] = {
      {"both laws, PCMU first",
       "m=audio 5000 RTP/AVP 0 8 101\r\na=rtpmap:101 telephone-event/8000\r\n",
       "IN IP4 192.0.2.9",
       {},
       Codec::Pcmu,
       101},
      {"PCMA alone", "m=audio 5000 RTP/AVP 8\r\n", "IN IP4 192.0.2.9", {}, Codec::Pcma},
      {"a hold", "m=audio 5000 RTP/AVP 8\r\na=recvonly\r\n", "IN IP4 192.0.2.9", {}, Codec::Pcma, -1, SDP_SENDONLY},
      {"the audio refused", "m=audio 0 RTP/AVP 8\r\n", "IN IP4 192.0.2.9", Refusal::NoCommonCodec},
      {"none of our laws", "m=audio 5000 RTP/AVP 18\r\n", "IN IP4 192.0.2.9", Refusal::NoCommonCodec},
      {"IPv6 audio on our IPv4 socket", "m=audio 5000 RTP/AVP 8\r\n", "IN IP6 2001:db8::9",
       Refusal::NoIpv6MediaAddress},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Agreement agreement(terms());
    const auto refusal = agreement.answer(c.media, c.connection);
    EXPECT_EQ(refusal, c.refusal);
    if (refusal) continue;
    EXPECT_EQ(agreement.agreed.codec, c.codec);
    EXPECT_EQ(agreement.agreed.audioPayloadType, codecInfo(c.codec).staticPayloadType);
    EXPECT_EQ(agreement.agreed.eventPayloadType, c.eventPayloadType);
    EXPECT_EQ(agreement.agreed.direction, c.direction);
  }
}

// The board's re-offer on an encrypted call (a session refresh): the answer's key is the far
// end's from then on, ours stands.
TEST(SdpAgreement, TheAnswerToOurReofferKeepsOrChangesTheFarEndsKeyOrDropsIt) {
  constexpr char kOtherKey[] = "inline:QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVphYmNk";
  const std::string answered = "m=audio 5000 RTP/SAVP 8\r\na=crypto:1 AES_CM_128_HMAC_SHA1_80 ";
  const struct {
    const char* name;
    std::string offered;  // the far end's offer that keyed the call
    std::string media;    // its answer to our re-offer
    SrtpPolicy srtp;
    std::optional<Refusal> refusal;
    SrtpStep::Kind keys = SrtpStep::Kind::Unchanged;
  } cases[] = {
      {"the same key", kSecure, answered + kKey + "\r\n", SrtpPolicy::Optional, {}},
      {"another key", kSecure, answered + kOtherKey + "\r\n", SrtpPolicy::Optional, {}, SrtpStep::Kind::Theirs},
      {"another suite", kSecure,
       "m=audio 5000 RTP/SAVP 8\r\na=crypto:1 AES_CM_128_HMAC_SHA1_32 " + std::string(kKey) + "\r\n",
       SrtpPolicy::Optional, Refusal::NoSrtpKeys},
      {"SRTP without keys", kSecure, "m=audio 5000 RTP/SAVP 8\r\n", SrtpPolicy::Optional, Refusal::NoSrtpKeys},
      {"plain on a call keyed as SRTP", kSecure, "m=audio 5000 RTP/AVP 8\r\n", SrtpPolicy::Optional,
       Refusal::NoSrtpKeys},
      {"plain on a call keyed as RTP",
       kPlainWithKeys,
       "m=audio 5000 RTP/AVP 8\r\n",
       SrtpPolicy::Optional,
       {},
       SrtpStep::Kind::Stop},
      {"plain where SRTP is obligatory", kPlainWithKeys, "m=audio 5000 RTP/AVP 8\r\n", SrtpPolicy::Required,
       Refusal::NoSrtpKeys},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Agreement agreement(terms({Codec::Pcma}, c.srtp));
    ASSERT_EQ(agreement.offer(c.offered), std::nullopt);
    ASSERT_EQ(agreement.keys.kind, SrtpStep::Kind::Start);
    const SdesCrypto farKey = agreement.keys.theirs;
    const auto refusal = agreement.answer(c.media, "IN IP4 192.0.2.9", farKey);
    EXPECT_EQ(refusal, c.refusal);
    if (refusal) continue;
    EXPECT_EQ(agreement.keys.kind, c.keys);
    if (c.keys == SrtpStep::Kind::Theirs) {
      EXPECT_NE(agreement.keys.theirs.masterKey, farKey.masterKey);
    }
  }
}

}  // namespace
}  // namespace board::sip
