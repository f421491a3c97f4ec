// One SIP call on one port: it owns the call's SIP session, its SDP offer/answer, its RTP socket,
// the SRTP keys agreed in the SDP and the decryption of what comes in, the RFC 4733 key receiver
// and the jitter buffer's reordering, and tears them all down in one place. SIP thread only; the
// media thread sees the call only through its SipCallAudio.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "sip/Libre.h"
#include "sip/SipCallAudio.h"
#include "sip/SipRefusal.h"
#include "sip/SipSettings.h"

namespace board::sip {

// What a call tells its line.
struct SipCallEvents {
  std::function<void(const std::string& why)> ended;  // the far end hung up or cancelled, or the call failed
  std::function<void(int value)> keyPressed;  // an RFC 4733 key, once per press (0-15)
};

class SipCall {
 public:
  SipCall(SipCallEvents events, const SipSettings& settings);
  ~SipCall();  // hangs up what is still up: BYE once answered
  SipCall(const SipCall&) = delete;
  SipCall& operator=(const SipCall&) = delete;

  // Takes the INVITE: checks its offer, opens RTP, answers 180 Ringing. A refusal is for the
  // caller to send; nothing is left open then.
  std::optional<Refusal> ring(struct sipsess_sock* sock, const struct sip_msg* invite, const std::string& contactUser);
  // 200 OK with the SDP answer; the audio path, or null with the reason.
  std::shared_ptr<SipCallAudio> answer(std::string& why);
  // A ringing call refused: by the operator (486), or because nobody answered (480).
  void reject(Refusal why = Refusal::RejectedByOperator);

  bool answered() const { return answered_; }
  // The SRTP suite agreed, empty when the audio goes plain.
  const std::string& srtpSuite() const { return srtpSuite_; }
  const std::shared_ptr<SipCallAudio>& audio() const { return audio_; }
  // How the trace names this call: its short Call-ID and source (see CallTrace.h).
  const std::string& traceTag() const { return traceTag_; }
  // SRTP packets from the agreed address that did not authenticate.
  std::uint64_t srtpRejected() const { return srtpRejected_; }

 private:
  static int onOffer(struct mbuf** descp, const struct sip_msg* msg, void* arg);
  static int onAnswer(const struct sip_msg* msg, void* arg);
  static void onEstablished(const struct sip_msg* msg, void* arg);
  static void onClosed(int err, const struct sip_msg* msg, void* arg);
  static void onRtp(const struct sa* src, const struct rtp_header* hdr, struct mbuf* mb, void* arg);
  static bool onSecureRtp(struct sa* src, struct mbuf* mb, void* arg);

  std::optional<Refusal> negotiate(const struct sip_msg* invite);
  std::optional<Refusal> agreeSrtp();
  void takeKey(struct mbuf* mb);
  void takeAudio(const struct rtp_header* hdr, struct mbuf* mb);

  SipCallEvents events_;
  const SipSettings& settings_;
  LibreRef<struct sdp_session> sdp_;
  struct sdp_media* media_ = nullptr;  // owned by sdp_
  LibreRef<struct rtp_sock> rtp_;
  LibreRef<struct srtp> decrypt_;  // the far end's key, for what comes in
  LibreRef<struct srtp> encrypt_;  // ours, handed to the audio once answered
  LibreRef<struct udp_helper> decryptOnArrival_;
  std::string srtpSuite_;
  LibreRef<struct telev> telev_;
  LibreRef<struct jbuf> jitter_;
  LibreRef<struct sipsess> session_;
  Codec codec_ = Codec::Pcma;
  int audioPayloadType_ = -1;
  int eventPayloadType_ = -1;
  bool answered_ = false;
  bool closed_ = false;
  bool keyDown_ = false;
  bool secureSignalling_ = false;  // the INVITE came over TLS
  std::string traceTag_;
  std::uint64_t srtpRejected_ = 0;
  std::shared_ptr<SipCallAudio> audio_;
};

}  // namespace board::sip
