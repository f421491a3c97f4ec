// SPDX-License-Identifier: BSD-3-Clause
#include "CallSession.h"

#include <linux/sockios.h>
#include <netinet/in.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

#include "SipEndpoint.h"
#include "support/Ports.h"

namespace ktx::sip_test {
namespace {

struct OfferedCodec {
  std::string_view name;
  const char* payloadType;  // RFC 3551 static type
};
constexpr std::array kOfferableCodecs{
    OfferedCodec{"PCMU", "0"}, OfferedCodec{"PCMA", "8"},
    OfferedCodec{"G722", "9"},  // 8000 in SDP though it samples at 16 kHz (RFC 3551 4.5.2)
};
constexpr const char* kTelephoneEventPayloadType = "101";
constexpr std::uint32_t kSdpClock_hz = 8000;

const char* offeredPayloadType(const std::string& name) {
  for (const auto& codec : kOfferableCodecs) {
    if (codec.name == name) return codec.payloadType;
  }
  throw std::invalid_argument("the caller cannot offer codec " + name);
}

}  // namespace

CallSession::CallSession(SipEndpoint& endpoint, const std::string& uri, const CallOptions& options,
                         std::shared_ptr<CallRecord> record)
    : endpoint_(endpoint), record_(std::move(record)), options_(options) {
  const ::sa& local = endpoint.localAddress();
  ::sa rtpLocal = local;
  if (!options.rtpAddress.empty()) checkLibre(sa_set_str(&rtpLocal, options.rtpAddress.c_str(), 0), "RTP address");
  struct rtp_sock* rtp = nullptr;
  // Apart from the ports a test hands to its peers, which a caller's RTP must not take first.
  const testsupport::PortRange ports = testsupport::rtpPorts();
  checkLibre(rtp_listen(&rtp, IPPROTO_UDP, &rtpLocal, ports.first, ports.last, options.rtcp, &CallSession::onRtp,
                        &CallSession::onRtcp, this),
             "RTP listen");
  rtp_.reset(rtp);
  record_->setSsrc(rtp_sess_ssrc(rtp));
  transmitter_.emplace(rtp);
  transmitter_->loseMultiplesOf(options.loseMultiplesOf);

  ::sdp_session* sdp = nullptr;
  checkLibre(sdp_session_alloc(&sdp, &local), "SDP session");
  sdp_.reset(sdp);
  const auto sdpPort = static_cast<std::uint16_t>(sa_port(rtp_local(rtp)) + options.sdpPortOffset);
  checkLibre(sdp_media_add(&media_, sdp, sdp_media_audio, sdpPort,
                           options.srtp && !options.plainAllowed ? "RTP/SAVP" : sdp_proto_rtpavp),
             "SDP media");
  if (options.srtp) {
    srtp_ = std::make_unique<CallSrtp>(options.srtpWrongKey);
    checkLibre(sdp_media_set_lattr(media_, true, "crypto", "%s", srtp_->offerAttribute().c_str()), "SDP crypto");
  }
  addFormats(options.codecs);
  checkLibre(sdp_media_set_lattr(media_, true, sdp_attr_ptime, "%d", options.ptime_ms), "SDP ptime");
  ::mbuf* offer = nullptr;
  if (options.lateOffer == LateOffer::No) checkLibre(sdp_encode(&offer, sdp, true), "SDP offer");
  const LibrePtr<::mbuf> offerOwner(offer);

  ::telev* telev = nullptr;
  checkLibre(telev_alloc(&telev, kPacket_ms), "telephone-event state");
  telev_.reset(telev);

  const std::string to = SipEndpoint::requestUri(uri, options.transport);
  const std::string from = "sip:" + options.fromUser + "@127.0.0.1";
  ::sipsess* session = nullptr;
  authUser_ = options.authUser;
  authPassword_ = options.authPassword;
  plainAllowed_ = options.plainAllowed;
  const bool authenticates = !authUser_.empty();
  checkLibre(sipsess_connect(&session, endpoint.sessionSocket(), to.c_str(), nullptr, from.c_str(),
                             options.fromUser.c_str(), nullptr, 0, "application/sdp", offer,
                             authenticates ? &CallSession::onAuth : nullptr, authenticates ? this : nullptr, false,
                             &CallSession::onOffer, &CallSession::onAnswer, &CallSession::onProgress,
                             &CallSession::onEstablished, nullptr, nullptr, &CallSession::onClose, this, nullptr),
             "INVITE");
  session_.reset(session);
  callId_ = sip_dialog_callid(sipsess_dialog(session));
}

CallSession::~CallSession() = default;

void CallSession::addFormats(const std::vector<std::string>& codecs) {
  for (const ::le* entry = list_head(sdp_media_format_lst(media_, true)); entry;) {
    auto* format = static_cast<::sdp_format*>(entry->data);
    entry = entry->next;
    mem_deref(format);
  }
  for (const auto& name : codecs) {
    checkLibre(sdp_format_add(nullptr, media_, false, offeredPayloadType(name), name.c_str(), kSdpClock_hz, 1, nullptr,
                              nullptr, nullptr, false, nullptr),
               "SDP format");
  }
  if (options_.offerTelephoneEvent) {
    checkLibre(sdp_format_add(nullptr, media_, false, kTelephoneEventPayloadType, telev_rtpfmt, kSdpClock_hz, 1,
                              nullptr, nullptr, nullptr, false, "0-15"),
               "SDP telephone-event");
  }
}

void CallSession::sendRtcp() {
  if (!options_.rtcp || !record_->established())
    throw std::logic_error("RTCP needs an answered call that asked for it");
  static constexpr std::uint8_t kNothing[4] = {};
  checkLibre(rtcp_send_app(rtp_.get(), "ktx0", kNothing, sizeof kNothing), "RTCP");
}

int CallSession::reinvite(const Reoffer& offer) {
  if (!session_ || !record_->established()) throw std::logic_error("only an answered call can be re-invited");
  constexpr std::array<std::pair<std::string_view, ::sdp_dir>, 4> kDirections{
      {{"sendrecv", SDP_SENDRECV}, {"sendonly", SDP_SENDONLY}, {"recvonly", SDP_RECVONLY}, {"inactive", SDP_INACTIVE}}};
  const auto direction =
      std::find_if(kDirections.begin(), kDirections.end(), [&](const auto& d) { return d.first == offer.direction; });
  if (direction == kDirections.end()) throw std::invalid_argument("no such SDP direction: " + offer.direction);
  sdp_media_set_ldir(media_, direction->second);
  addFormats(offer.codecs);
  if (offer.moveMedia && !movedRtp_) {
    struct rtp_sock* moved = nullptr;
    const testsupport::PortRange ports = testsupport::rtpPorts();
    checkLibre(rtp_listen(&moved, IPPROTO_UDP, &endpoint_.localAddress(), ports.first, ports.last, false,
                          &CallSession::onMovedRtp, nullptr, this),
               "RTP listen");
    movedRtp_.reset(moved);
    sdp_media_set_lport(media_, static_cast<std::uint16_t>(sa_port(rtp_local(moved)) + options_.sdpPortOffset));
    if (!offer.oldStreamGoesOn) transmitter_->setSocket(moved);
  }
  if (offer.newSrtpKey) {
    if (!srtp_) throw std::logic_error("only an SRTP call has keys to renew");
    srtp_->renewKey();
    checkLibre(sdp_media_set_lattr(media_, true, "crypto", "%s", srtp_->offerAttribute().c_str()), "SDP crypto");
  }
  ::mbuf* description = nullptr;
  checkLibre(sdp_encode(&description, sdp_.get(), true), "SDP re-offer");
  const LibrePtr<::mbuf> owner(description);
  checkLibre(sipsess_modify(session_.get(), description), "re-INVITE");
  return answers_;
}

void CallSession::sendFromMovedPort() {
  if (!movedRtp_) throw std::logic_error("no re-INVITE moved the media");
  transmitter_->setSocket(movedRtp_.get());
}

void CallSession::cancel() {
  if (!session_) throw std::logic_error("the call has already ended");
  if (final_) throw std::logic_error("only a call not yet answered can be cancelled");
  // libre hides the INVITE's last response once the session is let go; the endpoint reads it.
  endpoint_.watchCancelled(callId_, record_);
  endSession();
}

void CallSession::hangUp() {
  if (!session_ || !record_->established()) throw std::logic_error("only an answered call can be hung up");
  endSession();
  record_->setClosed(false);
}

void CallSession::endSession() {
  session_.reset();  // libre sends the CANCEL or BYE the session's state calls for
  transmitter_->abort("the call was ended while sending");
}

std::shared_future<void> CallSession::sendAudio(std::vector<std::vector<std::uint8_t>> frames, bool paced,
                                                bool fromOtherSocket) {
  if (!session_ || !record_->established()) throw std::logic_error("audio needs an answered call");
  RtpTransmitter::Burst burst{{}, 0, paced, fromOtherSocket};
  burst.packets.reserve(frames.size());
  std::uint32_t offset_samples = 0;
  for (auto& frame : frames) {
    const auto samples = static_cast<std::uint32_t>(frame.size());  // G.711: a byte a sample
    burst.packets.push_back({static_cast<std::uint8_t>(audioPayloadType_), false, offset_samples, std::move(frame)});
    offset_samples += samples;
  }
  burst.duration_samples = offset_samples;
  return transmitter_->queue(std::move(burst));
}

std::shared_future<void> CallSession::sendTelephoneEvent(int event, int packets) {
  if (!session_ || !record_->established()) throw std::logic_error("telephone events need an answered call");
  if (eventPayloadType_ < 0) throw std::logic_error("the answer took no telephone-event");
  if (packets < kTelevMinPackets) throw std::invalid_argument("libre's telev sends an event for 180 ms at least");
  RtpTransmitter::Burst burst{{}, static_cast<std::uint32_t>(packets) * kPacket_samples, true, false};
  checkLibre(telev_send(telev_.get(), event, false), "telev start");
  for (int sent = 1; sent <= packets + kTelevEndPackets; ++sent) {
    // telev ends the event on the poll after the end is queued.
    if (sent == packets) checkLibre(telev_send(telev_.get(), event, true), "telev end");
    const LibrePtr<::mbuf> mb(mbuf_alloc(16));
    if (!mb) throw std::bad_alloc();
    bool marker = false;
    checkLibre(telev_poll(telev_.get(), &marker, mb.get()), "telev poll");
    burst.packets.push_back({static_cast<std::uint8_t>(eventPayloadType_), marker, 0,
                             std::vector<std::uint8_t>(mb->buf, mb->buf + mb->end)});
  }
  return transmitter_->queue(std::move(burst));
}

std::shared_future<InfoAnswer> CallSession::sendInfo(const std::string& contentType, const std::string& body) {
  if (!session_ || !record_->established()) throw std::logic_error("INFO needs an answered call");
  const LibrePtr<::mbuf> mb(mbuf_alloc(body.size() + 1));
  if (!mb) throw std::bad_alloc();
  checkLibre(mbuf_write_mem(mb.get(), reinterpret_cast<const std::uint8_t*>(body.data()), body.size()), "INFO body");
  mbuf_set_pos(mb.get(), 0);
  // Owned by the answer's handler, which libre calls once, or by nobody when the call goes first.
  auto* answer = new std::promise<InfoAnswer>();
  std::shared_future<InfoAnswer> future = answer->get_future().share();
  if (const int err = sipsess_info(session_.get(), contentType.c_str(), mb.get(), &CallSession::onInfoAnswer, answer)) {
    delete answer;
    checkLibre(err, "INFO");
  }
  return future;
}

void CallSession::onInfoAnswer(int err, const ::sip_msg* msg, void* arg) {
  auto* answer = static_cast<std::promise<InfoAnswer>*>(arg);
  InfoAnswer got;
  if (!err && msg) {
    got.status = msg->scode;
    if (const ::sip_hdr* accept = sip_msg_hdr(msg, SIP_HDR_ACCEPT)) got.accept.assign(accept->val.p, accept->val.l);
  }
  answer->set_value(std::move(got));
  delete answer;
}

int CallSession::onAnswer(const ::sip_msg* msg, void* arg) {
  auto* self = static_cast<CallSession*>(arg);
  if (!self->final_) self->record_->addStatus(msg->scode);
  self->final_ = true;
  return self->takeAnswer(*msg);
}

int CallSession::onOffer(::mbuf** descp, const ::sip_msg* msg, void* arg) {
  // The 200 OK to an INVITE without SDP carries the peer's offer.
  auto* self = static_cast<CallSession*>(arg);
  if (!self->final_) self->record_->addStatus(msg->scode);
  self->final_ = true;
  *descp = nullptr;
  if (const int err = sdp_decode(self->sdp_.get(), msg->mb, true)) return err;
  // An answer with nothing in common still goes, for the peer to judge.
  (void)self->takeAgreed();
  if (self->options_.lateOffer == LateOffer::AckWithoutAnswer) return 0;
  return sdp_encode(descp, self->sdp_.get(), false);
}

int CallSession::takeAnswer(const ::sip_msg& msg) {
  if (const int err = sdp_decode(sdp_.get(), msg.mb, false)) return err;
  return takeAgreed();
}

int CallSession::takeAgreed() {
  const ::sdp_format* audio = nullptr;
  for (const ::le* entry = list_head(sdp_media_format_lst(media_, false)); entry; entry = entry->next) {
    const auto* format = static_cast<const ::sdp_format*>(entry->data);
    if (format->sup && str_casecmp(format->name, telev_rtpfmt) != 0) {
      audio = format;
      break;
    }
  }
  // libre then acknowledges the 200 and sends BYE.
  if (!audio || !sa_isset(sdp_media_raddr(media_), SA_ALL)) return EPROTO;
  const ::sdp_format* event = sdp_media_rformat(media_, telev_rtpfmt);
  const ::sdp_format* offered = sdp_media_lformat(media_, audio->pt);
  const char* name = audio->name ? audio->name : (offered && offered->name ? offered->name : "");
  audioPayloadType_ = audio->pt;
  eventPayloadType_ = event ? event->pt : -1;
  if (srtp_ && plainAllowed_ && !sdp_media_rattr(media_, "crypto")) srtp_.reset();
  if (srtp_ && !srtp_->start(sdp_media_rattr(media_, "crypto"), static_cast<struct udp_sock*>(rtp_sock(rtp_.get()))))
    return EPROTO;
  // Our words for what the peer's answer allows us; its own are the reverse.
  constexpr std::array<const char*, 4> kPeerWords{"inactive", "sendonly", "recvonly", "sendrecv"};
  const char* ptime = sdp_media_rattr(media_, sdp_attr_ptime);
  record_->setAnswerPtime(ptime ? std::atoi(ptime) : 0);
  record_->setAnswer(name, audio->pt, event != nullptr, kPeerWords[sdp_media_rdir(media_) & 3]);
  ++answers_;
  transmitter_->setDestination(*sdp_media_raddr(media_));
  if (options_.rtcp) {
    ::sa peer{};
    sdp_media_raddr_rtcp(media_, &peer);
    rtcp_start(rtp_.get(), "caller", &peer);
  }
  return 0;
}

int CallSession::onAuth(char** user, char** password, const char*, void* arg) {
  auto* self = static_cast<CallSession*>(arg);
  // libre asks again after each refusal: a wrong password is offered once only.
  if (self->authAnswered_++) return EAUTH;
  const int err = str_dup(user, self->authUser_.c_str());
  return err ? err : str_dup(password, self->authPassword_.c_str());
}

void CallSession::onProgress(const ::sip_msg* msg, void* arg) {
  static_cast<CallSession*>(arg)->record_->addStatus(msg->scode);
}

void CallSession::onEstablished(const ::sip_msg* /*msg*/, void* arg) {
  static_cast<CallSession*>(arg)->record_->setEstablished();
}

void CallSession::onClose(int err, const ::sip_msg* msg, void* arg) {
  auto* self = static_cast<CallSession*>(arg);
  if (msg && !msg->req && msg->scode >= 300) {
    self->final_ = true;
    self->record_->addStatus(msg->scode);
  }
  self->transmitter_->abort("the call ended while sending");
  // libre reports the peer's BYE as a reset with no message.
  self->record_->setClosed(err == ECONNRESET && !msg);
}

void CallSession::onRtp(const ::sa* /*src*/, const ::rtp_header* header, ::mbuf* mb, void* arg) {
  auto* self = static_cast<CallSession*>(arg);
  self->record(header, mb, *self->rtp_);
}

void CallSession::onRtcp(const ::sa* /*src*/, ::rtcp_msg* msg, void* arg) {
  if (msg->hdr.pt != RTCP_SR && msg->hdr.pt != RTCP_RR) return;
  RtcpReport report;
  report.fromSender = msg->hdr.pt == RTCP_SR;
  if (report.fromSender) {
    report.packetsSent = msg->r.sr.psent;
    report.octetsSent = msg->r.sr.osent;
  }
  const ::rtcp_rr* blocks = report.fromSender ? msg->r.sr.rrv : msg->r.rr.rrv;
  for (unsigned i = 0; blocks && i < msg->hdr.count; ++i)
    report.blocks.push_back(
        {blocks[i].ssrc, blocks[i].lost, static_cast<std::uint8_t>(blocks[i].fraction), blocks[i].last_seq});
  static_cast<CallSession*>(arg)->record_->addRtcpReport(std::move(report));
}

void CallSession::onMovedRtp(const ::sa* /*src*/, const ::rtp_header* header, ::mbuf* mb, void* arg) {
  auto* self = static_cast<CallSession*>(arg);
  self->record(header, mb, *self->movedRtp_);
}

// libre reads one datagram per readiness, so the socket's last stamp is this packet's. The
// first ask turns the socket's stamps on and finds none.
std::int64_t CallSession::kernelStamp_ns(struct rtp_sock& socket) {
  const int fd = udp_sock_fd(static_cast<const struct udp_sock*>(rtp_sock(&socket)), AF_INET);
  timespec stamp{};
  if (fd < 0 || ::ioctl(fd, SIOCGSTAMPNS, &stamp) != 0) return 0;
  return static_cast<std::int64_t>(stamp.tv_sec) * 1'000'000'000 + stamp.tv_nsec;
}

void CallSession::record(const ::rtp_header* header, ::mbuf* mb, struct rtp_sock& socket) {
  const auto arrival = std::chrono::steady_clock::now();
  const std::uint8_t* payload = mbuf_buf(mb);
  record_->addPacket({header->seq, header->ts, header->ssrc, header->pt, header->m, sa_port(rtp_local(&socket)),
                      arrival, std::vector<std::uint8_t>(payload, payload + mbuf_get_left(mb)),
                      kernelStamp_ns(socket)});
}

}  // namespace ktx::sip_test
