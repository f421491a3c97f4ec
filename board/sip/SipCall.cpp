#include "sip/SipCall.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "sip/CallTrace.h"
#include "sip/G711.h"
#include "sip/SrtpKeys.h"
#include "trace/TraceText.h"

namespace board::sip {

namespace {

constexpr char kAllow[] = "Allow: INVITE, ACK, BYE, CANCEL, OPTIONS\r\n";
constexpr char kEventPayloadType[] = "101";
constexpr std::uint32_t kReorder_frames = 1;  // one frame held back puts neighbours swapped in order
constexpr std::uint32_t kJitterBuffer_frames = 10;
constexpr int kSrtpLayer = 0;  // RTP's own layer: the only helper on the socket

bool takeFirstCrypto(const char*, const char* value, void* arg) {
  auto* found = static_cast<std::optional<SdesCrypto>*>(arg);
  *found = value ? parseCrypto(value) : std::nullopt;
  return found->has_value();  // the offerer lists its choices in its order of preference
}

bool sameAddress(const struct sa* a, const struct sa* b) { return a && b && sa_cmp(a, b, SA_ALL); }

// What libre needs to make a dialog of an INVITE; without it sipsess_accept fails, and that is
// the caller's fault (400), not ours (500).
bool makesADialog(const struct sip_msg* invite) {
  const struct sip_hdr* contact = sip_msg_hdr(invite, SIP_HDR_CONTACT);
  struct sip_addr address;
  return pl_isset(&invite->from.tag) && pl_isset(&invite->callid) && contact &&
         sip_addr_decode(&address, &contact->val) == 0;
}

}  // namespace

SipCall::SipCall(SipCallEvents events, const SipSettings& settings) : events_(std::move(events)), settings_(settings) {}

SipCall::~SipCall() {
  // Freeing the session says BYE for an answered call; libre keeps it until the far end replies.
  session_.reset();
  decryptOnArrival_.reset();  // before its socket, which would free it too
  rtp_.reset();
}

std::optional<Refusal> SipCall::negotiate(const struct sip_msg* invite) {
  if (!invite->mb || mbuf_get_left(invite->mb) == 0 || msg_ctype_cmp(&invite->ctyp, "application", "sdp") == false)
    return Refusal::NoOffer;
  struct sa local;
  if (sa_set_str(&local, settings_.address.c_str(), 0) != 0) return Refusal::Internal;
  if (rtp_listen(rtp_.out(), IPPROTO_UDP, &local, settings_.rtpFirstPort, settings_.rtpLastPort, false, onRtp, nullptr,
                 this) != 0)
    return Refusal::NoMediaPort;
  if (sdp_session_alloc(sdp_.out(), &local) != 0 ||
      sdp_media_add(&media_, sdp_.get(), "audio", sa_port(rtp_local(rtp_.get())), "RTP/AVP") != 0)
    return Refusal::Internal;
  // An offer of RTP/SAVP is answered in kind; switched off, it finds no media in common.
  if (settings_.srtp != SrtpPolicy::Off && sdp_media_set_alt_protos(media_, 2, "RTP/AVP", "RTP/SAVP") != 0)
    return Refusal::Internal;
  std::vector<std::pair<Codec, struct sdp_format*>> offered;
  for (Codec codec : settings_.codecs) {
    const auto& info = codecInfo(codec);
    struct sdp_format* format = nullptr;
    const std::string id = std::to_string(info.staticPayloadType);
    const std::string name(info.rtpName);
    if (sdp_format_add(&format, media_, false, id.c_str(), name.c_str(), kSampleRate_hz, 1, nullptr, nullptr, nullptr,
                       false, nullptr) != 0)
      return Refusal::Internal;
    offered.emplace_back(codec, format);
  }
  struct sdp_format* events = nullptr;
  if (sdp_format_add(&events, media_, false, kEventPayloadType, telev_rtpfmt, kSampleRate_hz, 1, nullptr, nullptr,
                     nullptr, false, "0-15") != 0)
    return Refusal::Internal;

  struct mbuf* body = invite->mb;
  const std::size_t bodyStart = body->pos;
  const int decoded = sdp_decode(sdp_.get(), body, true);
  body->pos = bodyStart;
  if (decoded != 0) return Refusal::NoOffer;

  // Our order of preference, not the caller's: the answer carries one law only.
  struct sdp_format* chosen = nullptr;
  for (auto& [codec, format] : offered) {
    if (!chosen && format->sup) {
      chosen = format;
      codec_ = codec;
    } else {
      mem_deref(format);
    }
  }
  if (!chosen || !sa_isset(sdp_media_raddr(media_), SA_ALL)) return Refusal::NoCommonCodec;
  if (auto refusal = agreeSrtp()) return refusal;
  audioPayloadType_ = chosen->pt;
  if (events->sup) eventPayloadType_ = events->pt;
  else mem_deref(events);
  if (telev_alloc(telev_.out(), TELEV_PTIME) != 0 || jbuf_alloc(jitter_.out(), kReorder_frames, kJitterBuffer_frames) != 0)
    return Refusal::Internal;
  return std::nullopt;
}

std::optional<Refusal> SipCall::agreeSrtp() {
  if (settings_.srtp == SrtpPolicy::Off) return std::nullopt;
  const bool savp = str_casecmp(sdp_media_proto(media_), "RTP/SAVP") == 0;
  std::optional<SdesCrypto> offered;
  (void)sdp_media_rattr_apply(media_, "crypto", takeFirstCrypto, &offered);
  if (!offered) {
    if (savp || settings_.srtp == SrtpPolicy::Required) return Refusal::NoSrtpKeys;
    return std::nullopt;
  }
  // Keys that crossed the network readable are no secret: an offer that allows plain RTP gets
  // it, one that does not is refused saying why.
  if (!secureSignalling_ && !settings_.srtpWithoutTls) {
    if (savp || settings_.srtp == SrtpPolicy::Required) return Refusal::SrtpKeysInClear;
    return std::nullopt;
  }
  const auto ours = answerCrypto(*offered);
  if (!ours || !makeSrtp(*offered, decrypt_) || !makeSrtp(*ours, encrypt_)) return Refusal::Internal;
  if (sdp_media_set_lattr(media_, true, "crypto", "%s", cryptoAttributeValue(*ours).c_str()) != 0 ||
      udp_register_helper(decryptOnArrival_.out(), static_cast<struct udp_sock*>(rtp_sock(rtp_.get())), kSrtpLayer,
                          nullptr, onSecureRtp, this) != 0)
    return Refusal::Internal;
  srtpSuite_ = offered->suite->name;
  return std::nullopt;
}

std::optional<Refusal> SipCall::ring(struct sipsess_sock* sock, const struct sip_msg* invite,
                                     const std::string& contactUser) {
  traceTag_ = callTag(invite);
  secureSignalling_ = invite->tp == SIP_TRANSP_TLS;
  if (!makesADialog(invite)) return Refusal::Malformed;
  if (auto refusal = negotiate(invite)) return refusal;
  if (sipsess_accept(session_.out(), sock, invite, 180, "Ringing", contactUser.c_str(), "application/sdp", nullptr,
                     nullptr, nullptr, false, onOffer, onAnswer, onEstablished, nullptr, nullptr, onClosed, this,
                     kAllow) != 0)
    return Refusal::Internal;
  return std::nullopt;
}

std::shared_ptr<SipCallAudio> SipCall::answer(std::string& why) {
  if (!session_ || closed_ || answered_) {
    why = "a chamada já terminou";
    return nullptr;
  }
  struct mbuf* description = nullptr;
  int err = sdp_encode(&description, sdp_.get(), false);
  if (!err) err = sipsess_answer(session_.get(), 200, "OK", description, kAllow);
  mem_deref(description);
  if (err) {
    why = "a resposta SIP não pôde ser enviada: " + errnoText(err);
    return nullptr;
  }
  const struct sa* remote = sdp_media_raddr(media_);
  const int socket = udp_sock_fd(static_cast<struct udp_sock*>(rtp_sock(rtp_.get())), sa_af(rtp_local(rtp_.get())));
  const int own = socket < 0 ? -1 : ::fcntl(socket, F_DUPFD_CLOEXEC, 0);
  // Connected, the socket hears only the agreed address and sends without a route lookup each time.
  if (own >= 0 && ::connect(own, &remote->u.sa, remote->len) != 0) {
    ::close(own);
    why = "o áudio da chamada não pôde ser aberto: " + errnoText(errno);
    return nullptr;
  }
  if (own < 0) {
    why = "o áudio da chamada não pôde ser aberto: " + errnoText(errno);
    return nullptr;
  }
  audio_ = std::make_shared<SipCallAudio>(own, codec_, static_cast<std::uint8_t>(audioPayloadType_), encrypt_.release());
  answered_ = true;
  return audio_;
}

void SipCall::reject(Refusal why) {
  if (!session_ || closed_ || answered_) return;
  const auto answer = answerFor(why);
  sipsess_reject(session_.get(), answer.code, answer.reason, nullptr);
  closed_ = true;
}

int SipCall::onOffer(struct mbuf** descp, const struct sip_msg* msg, void* arg) {
  // A re-INVITE (a refresh, hold): the media stays as agreed; the answer says so again.
  auto* self = static_cast<SipCall*>(arg);
  if (int err = sdp_decode(self->sdp_.get(), msg->mb, true)) return err;
  return sdp_encode(descp, self->sdp_.get(), false);
}

int SipCall::onAnswer(const struct sip_msg*, void*) { return 0; }

void SipCall::onEstablished(const struct sip_msg*, void*) {}

void SipCall::onClosed(int err, const struct sip_msg* msg, void* arg) {
  auto* self = static_cast<SipCall*>(arg);
  if (self->closed_) return;
  self->closed_ = true;
  // libre reports the far end's BYE or CANCEL as a reset with no message.
  const bool answer = msg && !msg->req;
  std::string why = err == ECONNRESET && !msg ? (self->answered_ ? "o chamador desligou" : "o chamador desistiu")
                    : answer ? std::to_string(msg->scode) + " " + trace::peerText(std::string_view(msg->reason.p, msg->reason.l), 60)
                             : errnoText(err);
  if (self->events_.ended) self->events_.ended(why);
}

bool SipCall::onSecureRtp(struct sa* src, struct mbuf* mb, void* arg) {
  auto* self = static_cast<SipCall*>(arg);
  // Only the agreed address is heard; libre's SRTP would let anyone else move its counters.
  if (!sameAddress(src, sdp_media_raddr(self->media_))) return true;
  if (srtp_decrypt(self->decrypt_.get(), mb) == 0) return false;
  ++self->srtpRejected_;  // a packet that does not authenticate goes no further
  return true;
}

void SipCall::onRtp(const struct sa* src, const struct rtp_header* hdr, struct mbuf* mb, void* arg) {
  auto* self = static_cast<SipCall*>(arg);
  // Before the answer nobody listens yet; from anywhere but the agreed address, nobody ever does.
  if (!self->answered_ || self->closed_ || !sameAddress(src, sdp_media_raddr(self->media_))) return;
  if (hdr->pt == self->eventPayloadType_) self->takeKey(mb);
  else if (hdr->pt == self->audioPayloadType_) self->takeAudio(hdr, mb);
}

void SipCall::takeKey(struct mbuf* mb) {
  audio_->heard();
  int event = -1;
  bool end = false;
  // telev reports a press once when it starts and once when it ends, retransmissions aside.
  if (telev_recv(telev_.get(), mb, &event, &end) != 0) return;
  audio_->keysComeOutOfBand();
  const bool report = end ? !keyDown_ : true;
  keyDown_ = !end;
  if (report && event >= 0 && event <= 15 && events_.keyPressed) events_.keyPressed(event);
}

void SipCall::takeAudio(const struct rtp_header* hdr, struct mbuf* mb) {
  audio_->heard();
  int err = jbuf_put(jitter_.get(), hdr, mb);
  if (err == ETIMEDOUT) {
    // Far behind what was played: the far end restarted its numbering.
    jbuf_flush(jitter_.get());
    err = jbuf_put(jitter_.get(), hdr, mb);
  }
  if (err != 0) return;
  struct rtp_header out;
  void* frame = nullptr;
  while (jbuf_get(jitter_.get(), &out, &frame) == 0) {
    auto* payload = static_cast<struct mbuf*>(frame);
    audio_->deliver(std::span<const std::uint8_t>(mbuf_buf(payload), mbuf_get_left(payload)));
    mem_deref(frame);
  }
}

}  // namespace board::sip
