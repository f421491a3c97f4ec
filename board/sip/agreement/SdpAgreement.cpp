// SPDX-License-Identifier: BSD-3-Clause
#include "sip/agreement/SdpAgreement.h"

#include <string>
#include <string_view>

#include "sip/media/G711.h"

namespace board::sip {

namespace {

bool takeFirstCrypto(const char*, const char* value, void* arg) {
  auto* found = static_cast<std::optional<SdesCrypto>*>(arg);
  *found = value ? parseCrypto(value) : std::nullopt;
  return found->has_value();  // the offerer lists its choices in its order of preference
}

bool sameKey(const SdesCrypto& a, const SdesCrypto& b) {
  return a.tag == b.tag && a.suite == b.suite && a.masterKey == b.masterKey;
}

const struct sdp_format* localFormat(const struct sdp_media* media, std::string_view name) {
  const std::string wanted(name);
  for (const struct le* le = list_head(sdp_media_format_lst(media, true)); le; le = le->next) {
    const auto* format = static_cast<const struct sdp_format*>(le->data);
    if (format->name && str_casecmp(format->name, wanted.c_str()) == 0) return format;
  }
  return nullptr;
}

std::optional<Codec> codecOfPayloadType(int payloadType) {
  for (const auto& info : kCodecs)
    if (info.staticPayloadType == payloadType) return info.codec;
  return std::nullopt;
}

// Port 0 refuses the audio; an address of the other family than our socket's is not for us.
std::optional<Refusal> checkRemote(const struct sa* remote, const AgreementTerms& terms) {
  if (!sa_isset(remote, SA_PORT)) return Refusal::NoCommonCodec;
  if (sa_isset(remote, SA_ADDR) && sa_af(remote) != terms.rtpFamily)
    return sa_af(remote) == AF_INET ? Refusal::NoIpv4MediaAddress : Refusal::NoIpv6MediaAddress;
  return std::nullopt;
}

// The packet length the far end's description asks for, said back in ours: both ways the same,
// what we send is what we ask for.
int agreePtime(struct sdp_media* media) {
  const int ptime_ms = choosePtime(ptimeValue(sdp_media_rattr(media, sdp_attr_ptime)),
                                   ptimeValue(sdp_media_rattr(media, sdp_attr_maxptime)));
  (void)sdp_media_set_lattr(media, true, sdp_attr_ptime, "%d", ptime_ms);
  return ptime_ms;
}

std::optional<Refusal> agreeKeys(struct sdp_media* media, const AgreementTerms& terms,
                                 const std::optional<SdesCrypto>& farKey, SrtpStep& keys) {
  keys = SrtpStep{};
  if (terms.srtp == SrtpPolicy::Off) return std::nullopt;
  const bool savp = str_casecmp(sdp_media_proto(media), "RTP/SAVP") == 0;
  const bool required = savp || terms.srtp == SrtpPolicy::Required;
  std::optional<SdesCrypto> offered;
  (void)sdp_media_rattr_apply(media, "crypto", takeFirstCrypto, &offered);
  if (!offered) {
    if (required) return Refusal::NoSrtpKeys;
    if (farKey) {
      keys.kind = SrtpStep::Kind::Stop;
      sdp_media_del_lattr(media, "crypto");
    }
    return std::nullopt;
  }
  // Keys that crossed the network readable are no secret: an offer that allows plain RTP gets
  // it, one that does not is refused saying why.
  if (!terms.keysMayTravel) return required ? std::optional(Refusal::SrtpKeysInClear) : std::nullopt;
  if (farKey && sameKey(*farKey, *offered)) return std::nullopt;  // a refresh: the keys stand
  const auto ours = answerCrypto(*offered);
  if (!ours || sdp_media_set_lattr(media, true, "crypto", "%s", cryptoAttributeValue(*ours).c_str()) != 0)
    return Refusal::Internal;
  keys.kind = SrtpStep::Kind::Start;
  keys.theirs = *offered;
  keys.ours = *ours;
  return std::nullopt;
}

// The answer to a re-offer of ours on an encrypted call: its key is the one the far end sends
// with from here on (RFC 4568 7.1.4), of the suite we offered.
std::optional<Refusal> agreeAnsweredKeys(struct sdp_media* media, const AgreementTerms& terms,
                                         const std::optional<SdesCrypto>& farKey, SrtpStep& keys) {
  keys = SrtpStep{};
  if (terms.srtp == SrtpPolicy::Off || !farKey) return std::nullopt;
  std::optional<SdesCrypto> answered;
  (void)sdp_media_rattr_apply(media, "crypto", takeFirstCrypto, &answered);
  if (!answered) {
    if (terms.srtp == SrtpPolicy::Required || str_casecmp(sdp_media_proto(media), "RTP/SAVP") == 0)
      return Refusal::NoSrtpKeys;
    keys.kind = SrtpStep::Kind::Stop;
    sdp_media_del_lattr(media, "crypto");
    return std::nullopt;
  }
  if (answered->suite != farKey->suite) return Refusal::NoSrtpKeys;
  if (sameKey(*farKey, *answered)) return std::nullopt;
  keys.kind = SrtpStep::Kind::Theirs;
  keys.theirs = *answered;
  return std::nullopt;
}

}  // namespace

int offerAll(struct sdp_media* media, const std::vector<Codec>& codecs) {
  for (struct le* le = list_head(sdp_media_format_lst(media, true)); le;) {
    auto* format = static_cast<struct sdp_format*>(le->data);
    le = le->next;
    mem_deref(format);
  }
  for (Codec codec : codecs) {
    const auto& info = codecInfo(codec);
    const std::string id = std::to_string(info.staticPayloadType);
    const std::string name(info.rtpName);
    if (const int err = sdp_format_add(nullptr, media, false, id.c_str(), name.c_str(), kSampleRate_hz, 1, nullptr,
                                       nullptr, nullptr, false, nullptr))
      return err;
  }
  if (const int err = sdp_format_add(nullptr, media, false, kEventPayloadType, telev_rtpfmt, kSampleRate_hz, 1, nullptr,
                                     nullptr, nullptr, false, "0-15"))
    return err;
  // Our own offer asks for our frame, and takes up to the longest we pack.
  if (const int err = sdp_media_set_lattr(media, true, sdp_attr_ptime, "%d", kDefaultPtime_ms)) return err;
  if (const int err = sdp_media_set_lattr(media, true, sdp_attr_maxptime, "%d", kLongestPtime_ms)) return err;
  sdp_media_set_ldir(media, SDP_SENDRECV);
  return 0;
}

std::optional<Refusal> agreeOffer(struct sdp_media* media, const AgreementTerms& terms,
                                  const std::optional<SdesCrypto>& farKey, AgreedMedia& agreed, SrtpStep& keys) {
  const struct sa* remote = sdp_media_raddr(media);
  if (auto refusal = checkRemote(remote, terms)) return refusal;
  AgreedMedia next;
  // Our order of preference, not the caller's: the answer carries one law only.
  const struct sdp_format* chosen = nullptr;
  for (Codec codec : terms.codecs) {
    const auto* format = localFormat(media, codecInfo(codec).rtpName);
    if (format && format->sup) {
      chosen = format;
      next.codec = codec;
      break;
    }
  }
  if (!chosen) return Refusal::NoCommonCodec;
  for (struct le* le = list_head(sdp_media_format_lst(media, true)); le;) {
    auto* format = static_cast<struct sdp_format*>(le->data);
    le = le->next;
    const bool events = str_casecmp(format->name, telev_rtpfmt) == 0;
    if (events && format->sup)
      next.eventPayloadType = format->pt;
    else if (format != chosen)
      mem_deref(format);
  }
  next.audioPayloadType = chosen->pt;
  next.ptime_ms = agreePtime(media);
  next.remote = *remote;
  // An address of 0.0.0.0 is the old way of saying hold (RFC 2543).
  if (!sa_isset(remote, SA_ADDR)) sdp_media_set_ldir(media, SDP_INACTIVE);
  next.direction = sdp_media_dir(media);
  if (auto refusal = agreeKeys(media, terms, farKey, keys)) return refusal;
  agreed = next;
  return std::nullopt;
}

std::optional<Refusal> agreeAnswer(struct sdp_media* media, const AgreementTerms& terms,
                                   const std::optional<SdesCrypto>& farKey, AgreedMedia& agreed, SrtpStep& keys) {
  const struct sa* remote = sdp_media_raddr(media);
  if (auto refusal = checkRemote(remote, terms)) return refusal;
  AgreedMedia next;
  bool found = false;
  // The answerer's order: the first law of ours it kept.
  for (const struct le* le = list_head(sdp_media_format_lst(media, false)); le && !found; le = le->next) {
    const auto* format = static_cast<const struct sdp_format*>(le->data);
    const auto codec = codecOfPayloadType(format->pt);
    if (!format->sup || !codec) continue;
    next.codec = *codec;
    next.audioPayloadType = format->pt;
    found = true;
  }
  if (!found) return Refusal::NoCommonCodec;
  if (const auto* events = sdp_media_rformat(media, telev_rtpfmt)) next.eventPayloadType = events->pt;
  next.ptime_ms = agreePtime(media);
  next.remote = *remote;
  next.direction = sa_isset(remote, SA_ADDR) ? sdp_media_dir(media) : SDP_INACTIVE;
  if (auto refusal = agreeAnsweredKeys(media, terms, farKey, keys)) return refusal;
  agreed = next;
  return std::nullopt;
}

}  // namespace board::sip
