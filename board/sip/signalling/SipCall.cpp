// SPDX-License-Identifier: BSD-3-Clause
#include "sip/signalling/SipCall.h"

#include <fcntl.h>

#include <array>
#include <string_view>
#include <utility>

#include "sip/agreement/MediaAddress.h"
#include "sip/agreement/SdpAgreement.h"
#include "sip/media/G711.h"
#include "sip/security/SrtpKeys.h"
#include "sip/signalling/AllowHeader.h"
#include "sip/signalling/CallTrace.h"
#include "sip/signalling/SipExtensions.h"
#include "trace/TraceText.h"

// libre's ACK of a 2xx to an INVITE of a session's dialog, as its src/sipsess/sipsess.h declares it
// from 0.5 on, in its names: a 2xx that comes again is ACKed again.
// NOLINTBEGIN(readability-identifier-naming)
extern "C" int sipsess_ack(struct sipsess_sock* sock, struct sip_dialog* dlg, uint32_t cseq, struct sip_auth* auth,
                           const char* ctype, struct mbuf* desc);
// NOLINTEND(readability-identifier-naming)

namespace board::sip {

namespace {

constexpr char kRtcpName[] = "kantorix4";
constexpr int kSrtpLayer = 0;  // RTP's own layer: the only helper on the socket

// Why an ACK's answer to our offer could not be taken, for the trace.
constexpr std::array<std::pair<Refusal, const char*>, 5> kAnswerFailures = {{
    {Refusal::NoOffer, "o ACK não trouxe uma resposta SDP à oferta da placa"},
    {Refusal::NoCommonCodec, "a resposta SDP do ACK não aceitou nenhum codec da oferta da placa"},
    {Refusal::NoSrtpKeys, "a resposta SDP do ACK não trouxe as chaves SRTP"},
    {Refusal::NoIpv4MediaAddress, "a resposta SDP do ACK pôs o áudio em IPv4, e o RTP da placa está em IPv6"},
    {Refusal::NoIpv6MediaAddress, "a resposta SDP do ACK pôs o áudio em IPv6, e o RTP da placa está em IPv4"},
}};

// How a direction reads in the trace: SDP's own words, from our side.
constexpr std::array<const char*, 4> kDirectionNames = {"inactive", "recvonly", "sendonly", "sendrecv"};

std::string answerFailure(Refusal refusal) {
  for (const auto& [r, text] : kAnswerFailures)
    if (r == refusal) return text;
  return "a resposta SDP do ACK não pôde ser usada";
}

// libre's monotonic clock, as its own timers read it.
std::int64_t now_ms() { return static_cast<std::int64_t>(tmr_jiffies()); }

bool hasBody(const struct sip_msg* msg) { return msg->mb && mbuf_get_left(msg->mb) > 0; }

std::string addressText(const struct sa* address) {
  std::array<char, 64> text{};
  (void)re_snprintf(text.data(), text.size(), "%J", address);
  return text.data();
}

// What the far end is to send to: the public address behind NAT (empty: none for this caller),
// when it is of the family of `arrival`; otherwise `arrival`.
struct sa reachableAddress(const struct sa& arrival, const std::string& publicAddress) {
  struct sa reachable;
  if (publicAddress.empty() || sa_set_str(&reachable, publicAddress.c_str(), sa_port(&arrival)) != 0 ||
      sa_af(&reachable) != sa_af(&arrival))
    return arrival;
  return reachable;
}

// Our Contact for a call (RFC 3261 12.1.1): the address its INVITE arrived on, or behind NAT the
// public one, and the INVITE's transport; empty when it does not fit.
std::string contactUri(const std::string& user, const struct sa& arrival, enum sip_transp transport,
                       const std::string& publicAddress) {
  const struct sa reachable = reachableAddress(arrival, publicAddress);
  std::array<char, 256> uri{};
  if (re_snprintf(uri.data(), uri.size(), "sip:%s@%J%s", user.c_str(), &reachable, sip_transp_param(transport)) < 0)
    return {};
  return uri.data();
}

// What a request asks of the session timer (RFC 4028); an unreadable Session-Expires asks nothing.
SessionAsk sessionAskOf(const struct sip_msg* msg) {
  SessionAsk ask;
  if (const struct sip_hdr* hdr = sip_msg_hdr(msg, SIP_HDR_SESSION_EXPIRES))
    ask.expires = parseSessionExpires(std::string_view(hdr->val.p, hdr->val.l));
  ask.callerSupportsTimer = sip_msg_hdr_has_value(msg, SIP_HDR_SUPPORTED, "timer");
  return ask;
}

// What libre needs to make a dialog of an INVITE; without it sipsess_accept fails, and that is
// the caller's fault (400), not ours (500).
bool makesADialog(const struct sip_msg* invite) {
  const struct sip_hdr* contact = sip_msg_hdr(invite, SIP_HDR_CONTACT);
  struct sip_addr address;
  return pl_isset(&invite->from.tag) && pl_isset(&invite->callid) && contact &&
         sip_addr_decode(&address, &contact->val) == 0;
}

}  // namespace

SipCall::SipCall(SipCallEvents events, const SipSettings& settings)
    : events_(std::move(events)), settings_(settings), latch_(settings.symmetricRtp) {}

SipCall::~SipCall() {
  refresh_.reset();  // its answer has no call to go to
  if (rtcp_) rtcp_->stop(true);
  // Freeing the session says BYE for an answered call; libre keeps it until the far end replies.
  session_.reset();
  decryptOnArrival_.reset();  // before its socket, which would free it too
  if (auto* receiver = RtpReceiver::onThisThread()) {
    receiver->forget(batched_);
    receiver->forget(sendWatch_);
  }
  sendSocket_.close();
  rtp_.reset();
}

void SipCall::note(const std::string& what) {
  // Until the call rings, the line has no call to name in the trace: said once it does.
  if (!session_) {
    ringNotes_.push_back(what);
    return;
  }
  if (events_.noted) events_.noted(what);
}

std::vector<std::string> SipCall::takeRingNotes() { return std::exchange(ringNotes_, {}); }

std::optional<Refusal> SipCall::openMedia(const struct sip_msg* invite) {
  signalling_ = invite->src;
  if (!settings_.publicAddress.empty()) {
    publicAddress_ = isLocalCaller(invite->src, settings_) ? std::string() : settings_.publicAddress;
    if (publicAddress_.empty())
      note("quem liga está numa rede local (" + addressText(&invite->src) + "): o SDP e o Contact levam " +
           addressText(&invite->dst) + ", não o endereco_publico");
  }
  // Where our SDP says we are is known once RTP listens.
  if (sdp_session_alloc(sdp_.out(), &invite->dst) != 0 ||
      sdp_media_add(&media_, sdp_.get(), "audio", 0, "RTP/AVP") != 0)
    return Refusal::Internal;
  // An offer of RTP/SAVP is answered in kind; switched off, it finds no media in common.
  if (settings_.srtp != SrtpPolicy::Off && sdp_media_set_alt_protos(media_, 2, "RTP/AVP", "RTP/SAVP") != 0)
    return Refusal::Internal;
  // RTP listens where the INVITE arrived, which the far end reached, unless the offer's media is
  // of the other family; SDP says where to send. An offer libre cannot read is refused later.
  struct sa remote;
  sa_init(&remote, AF_UNSPEC);
  if (decodeDescription(invite, true) == 0) remote = *sdp_media_raddr(media_);
  // libre leaves an audio stream with no address of its own (none, or a name) as IPv4 with none.
  const int family = sa_isset(&remote, SA_ADDR) || sa_af(&remote) == AF_INET6 ? sa_af(&remote) : AF_UNSPEC;
  const auto chosen = boardMediaAddress(family, invite->dst, remote, settings_);
  if (!chosen) return family == AF_INET ? Refusal::NoIpv4MediaAddress : Refusal::NoIpv6MediaAddress;
  struct sa local = *chosen;
  if (sa_af(&local) != sa_af(&invite->dst))
    note(std::string("a oferta pede o áudio em ") + (family == AF_INET ? "IPv4" : "IPv6") + ": o RTP fica em " +
         addressText(&local));
  const struct sa advertised = reachableAddress(local, publicAddress_);
  // RTCP on the next port: the far end's reports keep a call on hold alive.
  if (const int err = rtp_listen(rtp_.out(), IPPROTO_UDP, &local, settings_.rtpFirstPort, settings_.rtpLastPort, true,
                                 onRtp, onRtcp, this))
    return err == EMFILE || err == ENFILE ? Refusal::NoDescriptors : Refusal::NoMediaPort;
  readInBatches();
  sdp_session_set_laddr(sdp_.get(), &advertised);
  sdp_media_set_lport(media_, sa_port(rtp_local(rtp_.get())));
  if (telev_alloc(telev_.out(), TELEV_PTIME) != 0) return Refusal::Internal;
  return std::nullopt;
}

void SipCall::readInBatches() {
  auto* receiver = RtpReceiver::onThisThread();
  if (!receiver) return;
  auto* socket = static_cast<struct udp_sock*>(rtp_sock(rtp_.get()));
  const int fd = udp_sock_fd(socket, sa_af(rtp_local(rtp_.get())));
  if (fd < 0) return;
  batched_ = receiver->watch(fd, onBatchedRtp, this);
  // Read twice, a packet would go to whichever read it first; RTCP stays libre's.
  if (batched_) udp_thread_detach(socket);
}

int SipCall::openSendSocket(int rtpSocket) {
  auto* receiver = RtpReceiver::onThisThread();
  if (!batched_ || !receiver) return rtpSocket;
  std::string why;
  if (sendSocket_.open(rtpSocket, why)) {
    sendWatch_ = receiver->watch(sendSocket_.fd(), onBatchedRtp, this);
    if (sendWatch_) return sendSocket_.fd();
    sendSocket_.close();
    why = "o socket de envio não pôde ser lido em lote";
  }
  note("o áudio sai pelo socket RTP, sem conexão ao outro lado (" + why + ")");
  return rtpSocket;
}

std::optional<Refusal> SipCall::offerOurFormats() {
  if (offerAll(media_, settings_.codecs) != 0) return Refusal::Internal;
  return std::nullopt;
}

int SipCall::decodeDescription(const struct sip_msg* msg, bool offer) {
  if (!hasBody(msg) || msg_ctype_cmp(&msg->ctyp, "application", "sdp") == false) return EBADMSG;
  struct mbuf* body = msg->mb;
  const std::size_t bodyStart = body->pos;
  const int decoded = sdp_decode(sdp_.get(), body, offer);
  body->pos = bodyStart;  // the message is libre's, read again by others
  return decoded;
}

std::optional<Refusal> SipCall::takeDescription(const struct sip_msg* msg, bool offer) {
  if (!hasBody(msg) || msg_ctype_cmp(&msg->ctyp, "application", "sdp") == false) return Refusal::NoOffer;
  if (offer) {
    if (auto refusal = offerOurFormats()) return refusal;
  }
  if (decodeDescription(msg, offer) != 0) return Refusal::NoOffer;
  AgreementTerms terms;
  terms.codecs = settings_.codecs;
  terms.rtpFamily = sa_af(rtp_local(rtp_.get()));
  terms.srtp = settings_.srtp;
  terms.keysMayTravel = secureSignalling_ || settings_.srtpWithoutTls;
  AgreedMedia next;
  SrtpStep keys;
  if (auto refusal =
          offer ? agreeOffer(media_, terms, farKey_, next, keys) : agreeAnswer(media_, terms, farKey_, next, keys))
    return refusal;
  if (auto refusal = takeKeys(keys)) return refusal;
  agreed_ = next;
  return std::nullopt;
}

std::optional<Refusal> SipCall::takeKeys(const SrtpStep& keys) {
  switch (keys.kind) {
    case SrtpStep::Kind::Unchanged:
      return std::nullopt;
    case SrtpStep::Kind::Stop:
      farKey_.reset();
      decrypt_.reset();
      encrypt_.reset();
      newKey_ = true;
      srtpSuite_.clear();
      return std::nullopt;
    case SrtpStep::Kind::Theirs: {
      // Ours goes on as it was: a new context for it would start its packet count again.
      LibreRef<struct srtp> decrypt;
      if (!makeSrtp(keys.theirs, decrypt)) return Refusal::Internal;
      decrypt_.reset();
      decrypt_.p = decrypt.release();
      farKey_ = keys.theirs;
      return std::nullopt;
    }
    case SrtpStep::Kind::Start:
      break;
  }
  LibreRef<struct srtp> decrypt;
  if (!makeSrtp(keys.theirs, decrypt) || !makeSrtp(keys.ours, encrypt_)) return Refusal::Internal;
  decrypt_.reset();
  decrypt_.p = decrypt.release();
  if (!decryptOnArrival_ &&
      udp_register_helper(decryptOnArrival_.out(), static_cast<struct udp_sock*>(rtp_sock(rtp_.get())), kSrtpLayer,
                          nullptr, onSecureRtp, this) != 0)
    return Refusal::Internal;
  farKey_ = keys.theirs;
  newKey_ = true;
  srtpSuite_ = keys.theirs.suite->name;
  return std::nullopt;
}

std::optional<Refusal> SipCall::ring(struct sipsess_sock* sock, const struct sip_msg* invite,
                                     const std::string& contactUser) {
  traceTag_ = callTag(invite);
  secureSignalling_ = invite->tp == SIP_TRANSP_TLS;
  if (const struct tcp_conn* connection = sip_msg_tcpconn(invite)) connection_ = tcp_conn_fd(connection);
  if (!makesADialog(invite)) return Refusal::Malformed;
  if (requiresUnsupported(invite)) return Refusal::UnsupportedExtension;
  SessionAgreement session;
  switch (agreeSession(sessionAskOf(invite), kMinSessionInterval_s, session)) {
    case SessionVerdict::TooSmall:
      return Refusal::SessionIntervalTooSmall;
    case SessionVerdict::Agreed:
      sessionTimer_ = session;
      break;
    case SessionVerdict::None:
      break;
  }
  callerTakesUpdate_ = sip_msg_hdr_has_value(invite, SIP_HDR_ALLOW, "UPDATE");
  sessionSocket_.reset();
  sessionSocket_.p = static_cast<struct sipsess_sock*>(mem_ref(sock));
  if (auto refusal = openMedia(invite)) return refusal;
  contact_ = contactUri(contactUser, invite->dst, invite->tp, publicAddress_);
  if (contact_.empty()) return Refusal::Internal;
  if (hasBody(invite)) {
    if (auto refusal = takeDescription(invite, true)) return refusal;
  } else {
    // A late offer: ours goes in the 200 OK, plain, so it cannot be what SRTP obligatory asks.
    if (settings_.srtp == SrtpPolicy::Required) return Refusal::NoSrtpKeys;
    if (auto refusal = offerOurFormats()) return refusal;
    lateOffer_ = true;
  }
  // A whole URI: libre puts it in every Contact of the session as it is.
  if (sipsess_accept(session_.out(), sock, invite, 180, "Ringing", contact_.c_str(), "application/sdp", nullptr,
                     nullptr, nullptr, false, onOffer, onAnswer, onEstablished, onInfo, nullptr, onClosed, this, "%s%s",
                     kAllowHeader, kSupportedHeader) != 0)
    return Refusal::Internal;
  return std::nullopt;
}

std::shared_ptr<SipCallAudio> SipCall::answer(std::string& why) {
  if (!session_ || closed_ || answered_) {
    why = "a chamada já terminou";
    return nullptr;
  }
  const bool ourOffer = !agreed_;
  struct mbuf* description = nullptr;
  int err = sdp_encode(&description, sdp_.get(), ourOffer);
  if (!err) err = sipsess_answer(session_.get(), 200, "OK", description, "%s", answerHeaders().c_str());
  mem_deref(description);
  if (err) {
    why = "a resposta SIP não pôde ser enviada: " + errnoText(err);
    return nullptr;
  }
  // The media thread's own descriptor: it stays valid for the audio however libre's socket ends.
  const int rtpSocket = udp_sock_fd(static_cast<struct udp_sock*>(rtp_sock(rtp_.get())), sa_af(rtp_local(rtp_.get())));
  const int socket = rtpSocket < 0 ? -1 : openSendSocket(rtpSocket);
  const int own = socket < 0 ? -1 : ::fcntl(socket, F_DUPFD_CLOEXEC, 0);
  if (own < 0) {
    why = "o áudio da chamada não pôde ser aberto: " + errnoText(errno);
    return nullptr;
  }
  const Codec first = agreed_ ? agreed_->codec : settings_.codecs.empty() ? Codec::Pcma : settings_.codecs.front();
  audio_ = std::make_shared<SipCallAudio>(own, rtp_sess_ssrc(rtp_.get()), first, traceTag_);
  rtcp_.emplace(rtp_sess_ssrc(rtp_.get()), kRtcpName);
  answered_ = true;
  apply();
  if (sessionTimer_) {
    sessionRefreshedAt_frames_ = audio_->framesServed();
    note("a sessão expira em " + std::to_string(sessionTimer_->interval_s) + " s sem renovação (Session-Expires); " +
         (sessionTimer_->refresher == Refresher::Caller ? "renova quem ligou" : "renova a placa"));
  }
  return audio_;
}

std::string SipCall::answerHeaders() const {
  return std::string(kAllowHeader) + (sessionTimer_ ? sessionHeaders(*sessionTimer_) : std::string(kSupportedHeader));
}

SessionVerdict SipCall::takeRefresh(const struct sip_msg* request, const char* method) {
  if (!answered_) return SessionVerdict::None;
  SessionAgreement agreed;
  const SessionVerdict verdict = agreeSession(sessionAskOf(request), kMinSessionInterval_s, agreed);
  if (verdict == SessionVerdict::TooSmall) return verdict;
  const bool had = sessionTimer_.has_value();
  if (verdict == SessionVerdict::None) {
    sessionTimer_.reset();
    if (had) note(std::string("o ") + method + " não traz Session-Expires: a sessão deixa de expirar");
    return verdict;
  }
  sessionTimer_ = agreed;
  sessionRefreshedAt_frames_ = audio_->framesServed();
  note(std::string("sessão renovada por ") + method + " de quem ligou (Session-Expires " +
       std::to_string(agreed.interval_s) + " s)");
  return verdict;
}

std::optional<std::string> SipCall::keepSession(struct sip* sip) {
  if (!sessionTimer_ || !audio_ || closed_) return std::nullopt;
  const auto elapsed_s = static_cast<long>((audio_->framesServed() - sessionRefreshedAt_frames_) * kFrame_ms / 1000);
  const int interval_s = sessionTimer_->interval_s;
  if (!sessionLost_.empty()) {
    failure_ = sessionLost_;
    return failure_;
  }
  if (elapsed_s >= expiresAfter_s(interval_s)) {
    failure_ = sessionTimer_->refresher == Refresher::Caller
                   ? "quem ligou não renovou a sessão (Session-Expires " + std::to_string(interval_s) + " s)"
                   : "a placa não conseguiu renovar a sessão (Session-Expires " + std::to_string(interval_s) + " s)";
    return failure_;
  }
  if (sessionTimer_->refresher == Refresher::Board && elapsed_s >= refreshDue_s(interval_s) && !refresh_ &&
      !refreshRefused_)
    refresh(sip);
  return std::nullopt;
}

void SipCall::refresh(struct sip* sip) {
  struct sip_dialog* dialog = session_ ? sipsess_dialog(session_.get()) : nullptr;
  if (!dialog) return;
  struct sip_contact contact;
  sip_contact_set(&contact, contact_.c_str(), nullptr, SIP_TRANSP_NONE);
  refreshMethod_ = callerTakesUpdate_ ? "UPDATE" : "re-INVITE";
  int err = 0;
  if (callerTakesUpdate_) {
    err = sip_drequestf(refresh_.out(), sip, true, "UPDATE", dialog, 0, nullptr, nullptr, onRefreshAnswer, this,
                        "%HSession-Expires: %d;refresher=uas\r\n%sContent-Length: 0\r\n\r\n", sip_contact_print,
                        &contact, sessionTimer_->interval_s, kSupportedHeader);
  } else {
    // Ours, not libre's: libre writes its re-INVITE whole, without Session-Expires, which would
    // end the timer for the far end (RFC 4028 9). It offers the session as it stands.
    LibreRef<struct mbuf> description;
    err = sdp_encode(description.out(), sdp_.get(), true);
    if (!err) {
      const std::size_t length = mbuf_get_left(description.get());
      err = sip_drequestf(refresh_.out(), sip, true, "INVITE", dialog, 0, nullptr, nullptr, onRefreshAnswer, this,
                          "%HSession-Expires: %d;refresher=uas\r\n%s%sContent-Type: application/sdp\r\n"
                          "Content-Length: %zu\r\n\r\n%b",
                          sip_contact_print, &contact, sessionTimer_->interval_s, kAllowHeader, kSupportedHeader,
                          length, mbuf_buf(description.get()), length);
    }
  }
  if (err) note(std::string("o ") + refreshMethod_ + " que renova a sessão não pôde ser enviado");
}

void SipCall::onRefreshAnswer(int err, const struct sip_msg* msg, void* arg) {
  auto* self = static_cast<SipCall*>(arg);
  if (msg && msg->scode < 200) return;
  const bool invite = msg && pl_strcmp(&msg->cseq.met, "INVITE") == 0;
  if (invite && msg->scode < 300) self->takeRefreshInviteAnswer(msg);
  const std::string refresh = std::string("o ") + self->refreshMethod_ + " que renova a sessão";
  // Crossed with a request of the far end's (RFC 3261 14.1): asked again on the next round.
  if (msg && msg->scode == 491) return;
  if (err || !msg || msg->scode >= 300 || !self->sessionTimer_ || !self->audio_) {
    const std::string answer = msg ? std::to_string(msg->scode) : "erro: " + errnoText(err);
    // No answer, or no such dialog there: the session is gone (RFC 4028 10). Otherwise it runs
    // to its end, not refreshed again.
    if (!msg || msg->scode == 408 || msg->scode == 481)
      self->sessionLost_ = refresh + " teve " + answer;
    else
      self->note(refresh + " teve " + answer + ": a sessão expira sem renovação");
    self->refreshRefused_ = true;
    return;
  }
  // The timer runs again, for the interval the answer agreed: the far end may have shortened
  // it, or taken the refreshing over.
  SessionAgreement agreed = *self->sessionTimer_;
  if (const struct sip_hdr* hdr = sip_msg_hdr(msg, SIP_HDR_SESSION_EXPIRES)) {
    if (auto expires = parseSessionExpires(std::string_view(hdr->val.p, hdr->val.l))) {
      agreed.interval_s = expires->interval_s;
      agreed.refresher = expires->refresher.value_or(Refresher::Board);
    }
  }
  self->sessionTimer_ = agreed;
  self->sessionRefreshedAt_frames_ = self->audio_->framesServed();
  self->note("sessão renovada por " + std::string(self->refreshMethod_) + " da placa (" +
             (invite ? "quem ligou não aceita UPDATE; " : "") + "Session-Expires " + std::to_string(agreed.interval_s) +
             " s)");
}

void SipCall::takeRefreshInviteAnswer(const struct sip_msg* ok) {
  struct sip_dialog* dialog = session_ ? sipsess_dialog(session_.get()) : nullptr;
  if (!dialog) return;
  (void)sip_dialog_update(dialog, ok);
  // libre's own ACK, which it sends again should the 2xx come again.
  (void)sipsess_ack(sessionSocket_.get(), dialog, ok->cseq.num, nullptr, nullptr, nullptr);
  if (auto refusal = takeDescription(ok, false)) {
    note("a resposta SDP ao re-INVITE da placa não pôde ser usada (" + std::to_string(answerFor(*refusal).code) +
         "): o áudio segue como estava");
    return;
  }
  apply();
}

void SipCall::reject(Refusal why) {
  if (!session_ || closed_ || answered_) return;
  const auto answer = answerFor(why);
  sipsess_reject(session_.get(), answer.code, answer.reason, nullptr);
  closed_ = true;
}

std::optional<Codec> SipCall::codec() const {
  if (!agreed_) return std::nullopt;
  return agreed_->codec;
}

bool SipCall::onHold() const { return !applied_ || applied_->direction != SDP_SENDRECV; }

void SipCall::apply() {
  if (!agreed_ || !audio_) return;
  const AgreedMedia& now = *agreed_;
  const bool first = !applied_;
  const bool moved = !first && !sa_cmp(&applied_->remote, &now.remote, SA_ALL);
  const bool recoded = !first && applied_->codec != now.codec;
  const bool repacked = first ? now.ptime_ms != kDefaultPtime_ms : applied_->ptime_ms != now.ptime_ms;
  const bool wasHeld = !first && applied_->direction != SDP_SENDRECV;
  const bool held = now.direction != SDP_SENDRECV;
  // Media moved elsewhere is found again; what still comes from the old place is not taken.
  const bool relatched = latch_.expect(now.remote);
  latch_.hold(held);
  if (moved || recoded) audio_->receiveAfresh();
  if (newKey_) {
    audio_->changeKey(encrypt_.release());
    newKey_ = false;
  }
  audio_->receiveAs(now.codec);
  applied_ = now;
  sendAudioAs();
  if (first && lateOffer_) note("a resposta no ACK escolheu " + std::string(codecInfo(now.codec).rtpName));
  if (moved)
    note("o áudio passa para " + addressText(&now.remote) +
         (relatched ? ": o RTP de onde vinha não é mais aceito" : std::string()));
  if (recoded) note("o codec passa a " + std::string(codecInfo(now.codec).rtpName));
  if (repacked) note("pacotes de " + std::to_string(now.ptime_ms) + " ms (a=ptime)");
  if (held && (first || !wasHeld))
    note(std::string("em espera (") + kDirectionNames[static_cast<std::size_t>(now.direction) & 3] + ")");
  if (wasHeld && !held) {
    note("retomada da espera");
    audio_->heard();  // the RTP timeout starts again from here
  }
}

void SipCall::sendAudioAs() {
  SendPath path;
  const struct sa* latched = latch_.latched();
  path.destination = latched ? *latched : applied_->remote;
  path.codec = applied_->codec;
  path.payloadType = static_cast<std::uint8_t>(applied_->audioPayloadType);
  path.wanted = (applied_->direction & SDP_SENDONLY) != 0;
  path.packet_samples = samplesForMs(applied_->ptime_ms);
  // Connected once the far end's RTP is known to come from there, and again when it moves; the
  // SDP's address alone may be one we never reach (a phone behind NAT), unless it is the only one
  // heard (no symmetric RTP). A hold's c=0.0.0.0 names no one.
  const struct sa* peer = latched ? latched : settings_.symmetricRtp ? nullptr : &path.destination;
  if (peer && !sa_is_any(peer))
    path.connected = sendSocket_.connectTo(*peer);
  else
    sendSocket_.disconnect();
  audio_->sendAs(path);
  // Plain RTCP on an encrypted call would be no one's: SRTCP is not spoken here.
  if (!srtpSuite_.empty()) {
    rtcp_->stop(false);  // stops any reports a plain start began
    return;
  }
  struct sa rtcp;
  if (latched) {
    rtcp = *latched;
    sa_set_port(&rtcp, static_cast<std::uint16_t>(sa_port(latched) + 1));
  } else {
    sdp_media_raddr_rtcp(media_, &rtcp);
  }
  if (!sa_isset(&rtcp, SA_ALL)) return;
  rtcp_->start(static_cast<struct udp_sock*>(rtcp_sock(rtp_.get())), rtcp, [audio = audio_.get()] {
    const SipCallAudio::Sent sent = audio->sent();
    return RtcpReports::Sent{sent.packets, sent.payload_bytes(), sent.lastTimestamp};
  });
}

bool SipCall::takeFrom(const struct sa* src, const struct rtp_header* hdr) {
  // Before the answer nobody listens yet.
  if (!answered_ || closed_ || !applied_) return false;
  if (!latch_.take(*src, hdr->ssrc, hdr->seq, now_ms())) return false;
  if (latch_.changed()) {
    note(latch_.why());
    sendAudioAs();
  }
  return true;
}

int SipCall::answerOffer(struct mbuf** descp, const struct sip_msg* msg) {
  if (!hasBody(msg)) {
    // Asked for an offer: ours, all we can do; the ACK brings the answer.
    if (offerOurFormats()) return ENOMEM;
    takeReinviteRefresh(msg);
    return sdp_encode(descp, sdp_.get(), true);
  }
  if (auto refusal = takeDescription(msg, true)) {
    note("nova oferta SDP recusada (" + std::to_string(answerFor(*refusal).code) + "): o áudio segue como estava");
    return EPROTO;
  }
  apply();
  takeReinviteRefresh(msg);
  return sdp_encode(descp, sdp_.get(), false);
}

void SipCall::takeReinviteRefresh(const struct sip_msg* reinvite) {
  // libre answers a re-INVITE itself, with no Session-Expires: to the far end that ends the timer
  // (RFC 4028 7.2), whatever the re-INVITE asked, so it ends for the board too.
  if (!answered_ || !sessionTimer_) return;
  sessionTimer_.reset();
  note(sip_msg_hdr(reinvite, SIP_HDR_SESSION_EXPIRES)
           ? "a resposta ao re-INVITE não leva Session-Expires: a sessão deixa de expirar"
           : "o re-INVITE não traz Session-Expires: a sessão deixa de expirar");
}

int SipCall::onOffer(struct mbuf** descp, const struct sip_msg* msg, void* arg) {
  return static_cast<SipCall*>(arg)->answerOffer(descp, msg);
}

int SipCall::onAnswer(const struct sip_msg* msg, void* arg) {
  auto* self = static_cast<SipCall*>(arg);
  if (auto refusal = self->takeDescription(msg, false)) {
    // A call not yet established is ended by libre with BYE, and onClosed says why; one that is
    // goes on as it was.
    if (self->established_)
      self->note(answerFailure(*refusal) + ": o áudio segue como estava");
    else
      self->failure_ = answerFailure(*refusal);
    return EPROTO;
  }
  self->apply();
  return 0;
}

void SipCall::onEstablished(const struct sip_msg*, void* arg) { static_cast<SipCall*>(arg)->established_ = true; }

bool SipCall::offerPending() const { return refresh_ && std::string_view(refreshMethod_) == "re-INVITE"; }

bool SipCall::refuseCrossedOffer(struct sip* sip, const struct sip_msg* request) {
  if (!session_ || closed_ || !offerPending()) return false;
  struct sip_dialog* dialog = sipsess_dialog(session_.get());
  if (!dialog || !sip_dialog_cmp(dialog, request)) return false;
  (void)sip_treply(nullptr, sip, request, 491, "Request Pending");
  note(std::string(pl_strcmp(&request->met, "INVITE") == 0 ? "re-INVITE" : "UPDATE") +
       " de quem ligou recusado (491): cruzou com o re-INVITE da placa");
  return true;
}

bool SipCall::takeUpdate(struct sip* sip, const struct sip_msg* update) {
  if (!session_ || closed_) return false;
  struct sip_dialog* dialog = sipsess_dialog(session_.get());
  if (!dialog || !sip_dialog_cmp(dialog, update)) return false;
  if (!sip_dialog_rseq_valid(dialog, update)) {
    (void)sip_treply(nullptr, sip, update, 500, "Server Internal Error");
    return true;
  }
  if (hasBody(update) && refuseCrossedOffer(sip, update)) return true;
  if (takeRefresh(update, "UPDATE") == SessionVerdict::TooSmall) {
    (void)sip_treplyf(nullptr, nullptr, sip, update, false, 422, "Session Interval Too Small",
                      "Min-SE: %d\r\nContent-Length: 0\r\n\r\n", kMinSessionInterval_s);
    return true;
  }
  struct mbuf* description = nullptr;
  if (hasBody(update)) {
    if (auto refusal = takeDescription(update, true)) {
      note("UPDATE recusado (" + std::to_string(answerFor(*refusal).code) + "): o áudio segue como estava");
      const auto answer = answerFor(*refusal);
      (void)sip_treply(nullptr, sip, update, answer.code, answer.reason);
      return true;
    }
    apply();
    if (sdp_encode(&description, sdp_.get(), false) != 0) {
      (void)sip_treply(nullptr, sip, update, 500, "Server Internal Error");
      return true;
    }
  }
  struct sip_contact contact;
  sip_contact_set(&contact, contact_.c_str(), nullptr, SIP_TRANSP_NONE);
  const std::size_t length = description ? mbuf_get_left(description) : 0;
  (void)sip_treplyf(nullptr, nullptr, sip, update, false, 200, "OK", "%H%s%sContent-Length: %zu\r\n\r\n%b",
                    sip_contact_print, &contact, answerHeaders().c_str(),
                    description ? "Content-Type: application/sdp\r\n" : "", length,
                    description ? mbuf_buf(description) : nullptr, length);
  mem_deref(description);
  return true;
}

void SipCall::onClosed(int err, const struct sip_msg* msg, void* arg) {
  auto* self = static_cast<SipCall*>(arg);
  if (self->closed_) return;
  self->closed_ = true;
  // libre reports the far end's BYE or CANCEL as a reset with no message.
  const bool answer = msg && !msg->req;
  std::string why =
      !self->failure_.empty()     ? self->failure_
      : err == ECONNRESET && !msg ? (self->answered_ ? "o chamador desligou" : "o chamador desistiu")
      : answer ? std::to_string(msg->scode) + " " + trace::peerText(std::string_view(msg->reason.p, msg->reason.l), 60)
               : errnoText(err);
  if (self->events_.ended) self->events_.ended(why);
}

bool SipCall::onSecureRtp(struct sa* src, struct mbuf* mb, void* arg) {
  auto* self = static_cast<SipCall*>(arg);
  if (!self->decrypt_) return false;  // the call went plain
  // Only the far end is heard; libre's SRTP would let anyone else move its counters. A latch
  // waits for packets that authenticate.
  if (!self->answered_ || self->closed_ || !self->latch_.mayCarry(*src, now_ms())) return true;
  if (srtp_decrypt(self->decrypt_.get(), mb) == 0) return false;
  // A packet that does not authenticate goes no further; a stranger's is not the far end's key.
  if (self->latch_.known(*src)) ++self->srtpRejected_;
  return true;
}

void SipCall::onBatchedRtp(const struct sa& src, struct mbuf& mb, void* arg) {
  struct sa source = src;
  if (onSecureRtp(&source, &mb, arg)) return;
  struct rtp_header hdr {};
  if (rtp_hdr_decode(&hdr, &mb) != 0 || hdr.ver != RTP_VERSION) return;
  // Only the far end's packets count, so no stranger can move what the reports say.
  auto* self = static_cast<SipCall*>(arg);
  if (self->takeFrom(&source, &hdr)) self->hear(&hdr, &mb);
}

void SipCall::onRtp(const struct sa* src, const struct rtp_header* hdr, struct mbuf* mb, void* arg) {
  auto* self = static_cast<SipCall*>(arg);
  if (self->takeFrom(src, hdr)) self->hear(hdr, mb);
}

void SipCall::hear(const struct rtp_header* hdr, struct mbuf* mb) {
  // Arrival on the stream's clock, in the units libre's RTCP timed packets with.
  rtcp_->countReceived(hdr->ssrc, hdr->seq, hdr->ts,
                       static_cast<std::uint32_t>(tmr_jiffies() * (kSampleRate_hz / 1000)));
  if (hdr->pt == applied_->eventPayloadType)
    takeKey(mb);
  else if (hdr->pt == applied_->audioPayloadType)
    takeAudio(hdr, mb);
}

void SipCall::onRtcp(const struct sa* src, struct rtcp_msg* msg, void* arg) {
  auto* self = static_cast<SipCall*>(arg);
  if (!self->answered_ || self->closed_ || !self->applied_ || !self->srtpSuite_.empty()) return;
  const struct sa* latched = self->latch_.latched();
  const bool fromFarEnd = sa_cmp(src, &self->applied_->remote, SA_ADDR) || (latched && sa_cmp(src, latched, SA_ADDR)) ||
                          sa_cmp(src, &self->signalling_, SA_ADDR);
  if (!fromFarEnd) return;
  self->audio_->heard();
  if (msg->hdr.pt == RTCP_SR)
    self->rtcp_->heardSenderReport(msg->r.sr.ssrc, {msg->r.sr.ntp_sec, msg->r.sr.ntp_frac}, tmr_jiffies());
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
  if (report && event >= 0 && event <= 15) pressed(event, KeyWay::Rfc4733);
}

void SipCall::pressed(int value, KeyWay way) {
  if (keyPairing_.isNewPress(value, way, tmr_jiffies()) && events_.keyPressed) events_.keyPressed(value, way);
}

void SipCall::onInfo(struct sip* sip, const struct sip_msg* msg, void* arg) {
  auto* self = static_cast<SipCall*>(arg);
  auto text = [](const struct pl& pl) { return std::string_view(pl.p ? pl.p : "", pl.l); };
  const auto key =
      readInfoKey(text(msg->ctyp.type), text(msg->ctyp.subtype),
                  std::string_view(reinterpret_cast<const char*>(mbuf_buf(msg->mb)), mbuf_get_left(msg->mb)));
  switch (key.body) {
    case InfoBody::Unsupported:
      (void)sip_replyf(sip, msg, 415, "Unsupported Media Type", "%sContent-Length: 0\r\n\r\n", kInfoAccept);
      return;
    case InfoBody::Malformed:
      (void)sip_reply(sip, msg, 400, "Bad Request");
      return;
    case InfoBody::NotAKey:
      (void)sip_reply(sip, msg, 200, "OK");
      return;
    case InfoBody::Key:
      (void)sip_reply(sip, msg, 200, "OK");
      // Before the answer there is no call to take it.
      if (!self->answered_ || self->closed_ || !self->audio_) return;
      self->audio_->keysComeOutOfBand();
      self->pressed(key.value, KeyWay::SipInfo);
      return;
  }
}

void SipCall::takeAudio(const struct rtp_header* hdr, struct mbuf* mb) {
  audio_->heard();
  (void)audio_->deliver(hdr->ssrc, hdr->ts, std::span<const std::uint8_t>(mbuf_buf(mb), mbuf_get_left(mb)));
}

}  // namespace board::sip
