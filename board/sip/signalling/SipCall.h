// SPDX-License-Identifier: BSD-3-Clause
// One SIP call on one port: it owns the call's SIP session, its SDP offer/answer (what each
// agrees is SdpAgreement.h's), its RTP and RTCP sockets, the SRTP keys agreed in the SDP and the
// decryption of what comes in, the RFC 4733 key receiver, and tears them
// all down in one place. What was agreed can change while the call is up (a re-INVITE
// or UPDATE: another address, law, direction or key; a hold and its resume), and where the
// caller's RTP really comes from is learnt from its packets (RtpLatch.h), since behind NAT, or on
// a host with several addresses, the SDP's address is not the one packets come from. An INVITE
// without SDP is answered with our offer and the ACK's answer decides. SIP thread only; the media
// thread sees the call only through its SipCallAudio.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sip/Libre.h"
#include "sip/agreement/Ptime.h"
#include "sip/agreement/SdpAgreement.h"
#include "sip/media/RtcpReports.h"
#include "sip/media/RtpLatch.h"
#include "sip/media/RtpReceiver.h"
#include "sip/media/RtpSendSocket.h"
#include "sip/media/SipCallAudio.h"
#include "sip/security/SrtpKeys.h"
#include "sip/settings/SipSettings.h"
#include "sip/signalling/InfoKeys.h"
#include "sip/signalling/SessionTimer.h"
#include "sip/signalling/SipRefusal.h"

namespace board::sip {

// What a call tells its line.
struct SipCallEvents {
  std::function<void(const std::string& why)> ended;      // the far end hung up or cancelled, or the call failed
  std::function<void(int value, KeyWay way)> keyPressed;  // a key by RFC 4733 or INFO, once per press (0-15)
  std::function<void(const std::string& what)> noted;     // something for the trace (a hold, a latch)
};

class SipCall {
 public:
  SipCall(SipCallEvents events, const SipSettings& settings);
  ~SipCall();  // hangs up what is still up: BYE once answered
  SipCall(const SipCall&) = delete;
  SipCall& operator=(const SipCall&) = delete;

  // Takes the INVITE: checks its offer, if any, opens RTP, answers 180 Ringing. A refusal is for
  // the caller to send; nothing is left open then.
  std::optional<Refusal> ring(struct sipsess_sock* sock, const struct sip_msg* invite, const std::string& contactUser);
  // 200 OK with the SDP answer (or our offer, when the INVITE had none); the audio path, or null
  // with the reason.
  std::shared_ptr<SipCallAudio> answer(std::string& why);
  // A ringing call refused: by the operator (486), or because nobody answered (480).
  void reject(Refusal why = Refusal::RejectedByOperator);
  // An UPDATE (RFC 3311) on this call's dialog is answered here; false when it is another's.
  bool takeUpdate(struct sip* sip, const struct sip_msg* update);
  // A re-INVITE or an UPDATE with an offer on this call's dialog while the board's own offer waits
  // for its answer: 491, as RFC 3261 14.2 and RFC 3311 5.2 ask, and true; libre's session would
  // take it. False when there is no such crossing.
  bool refuseCrossedOffer(struct sip* sip, const struct sip_msg* request);
  // Each second or so: refreshes the session when that is the board's part (RFC 4028), and says
  // why the call is over when its refresher let the session expire.
  std::optional<std::string> keepSession(struct sip* sip);

  bool answered() const { return answered_; }
  // Neither side may expect the other's RTP: the RTP timeout does not run.
  bool onHold() const;
  // The SRTP suite agreed, empty when the audio goes plain.
  const std::string& srtpSuite() const { return srtpSuite_; }
  // The law agreed, none while a late offer waits for its answer.
  std::optional<Codec> codec() const;
  const std::shared_ptr<SipCallAudio>& audio() const { return audio_; }
  // How the trace names this call: its short Call-ID and source (see CallTrace.h).
  const std::string& traceTag() const { return traceTag_; }
  // What the trace is to say of the path the call took, found before it rang.
  std::vector<std::string> takeRingNotes();
  // The descriptor of the TCP or TLS connection the INVITE came on; -1 over UDP.
  int connection() const { return connection_; }
  // SRTP packets from the agreed address that did not authenticate.
  std::uint64_t srtpRejected() const { return srtpRejected_; }

 private:
  static int onOffer(struct mbuf** descp, const struct sip_msg* msg, void* arg);
  static int onAnswer(const struct sip_msg* msg, void* arg);
  static void onEstablished(const struct sip_msg* msg, void* arg);
  static void onClosed(int err, const struct sip_msg* msg, void* arg);
  static void onInfo(struct sip* sip, const struct sip_msg* msg, void* arg);
  static void onRtp(const struct sa* src, const struct rtp_header* hdr, struct mbuf* mb, void* arg);
  static void onRtcp(const struct sa* src, struct rtcp_msg* msg, void* arg);
  static bool onSecureRtp(struct sa* src, struct mbuf* mb, void* arg);
  static void onRefreshAnswer(int err, const struct sip_msg* msg, void* arg);
  // A datagram of the SIP thread's batch: the same way as libre's reading, SRTP first.
  static void onBatchedRtp(const struct sa& src, struct mbuf& mb, void* arg);

  std::optional<Refusal> openMedia(const struct sip_msg* invite);
  // Hands our RTP socket to the SIP thread's batches, when it has them.
  void readInBatches();
  // The descriptor the audio is to send on: the send socket, read in the batches beside the RTP
  // socket, or where that cannot be (libre reads each socket itself), the RTP socket.
  int openSendSocket(int rtpSocket);
  std::optional<Refusal> offerOurFormats();
  // A message's SDP into our session, by libre; an errno value when it has none or libre cannot read it.
  int decodeDescription(const struct sip_msg* msg, bool offer);
  // Reads an offer (we answer) or the answer to our offer; on a refusal what was agreed before stands.
  std::optional<Refusal> takeDescription(const struct sip_msg* msg, bool offer);
  // Makes the SRTP contexts an offer's keys call for, or drops them.
  std::optional<Refusal> takeKeys(const SrtpStep& keys);
  int answerOffer(struct mbuf** descp, const struct sip_msg* msg);
  // An UPDATE of the far end refreshes the session, as it asks; TooSmall: refused. (A re-INVITE is
  // libre's to answer: takeReinviteRefresh.)
  SessionVerdict takeRefresh(const struct sip_msg* request, const char* method);
  void takeReinviteRefresh(const struct sip_msg* reinvite);
  void refresh(struct sip* sip);
  // Our refreshing re-INVITE waits for its answer.
  bool offerPending() const;
  // The 2xx to our refreshing re-INVITE: ACKed, its SDP answer taken.
  void takeRefreshInviteAnswer(const struct sip_msg* ok);
  // What a 2xx of ours carries besides its body.
  std::string answerHeaders() const;
  // Hands what was agreed to the audio and says in the trace what changed.
  void apply();
  void sendAudioAs();
  // Whether a packet of the far end's, the latch deciding; a new latch is traced and followed.
  bool takeFrom(const struct sa* src, const struct rtp_header* hdr);
  void hear(const struct rtp_header* hdr, struct mbuf* mb);
  void note(const std::string& what);
  void takeKey(struct mbuf* mb);
  // Reports a key once, however many ways it came.
  void pressed(int value, KeyWay way);
  void takeAudio(const struct rtp_header* hdr, struct mbuf* mb);

  SipCallEvents events_;
  const SipSettings& settings_;
  LibreRef<struct sdp_session> sdp_;
  struct sdp_media* media_ = nullptr;  // owned by sdp_
  LibreRef<struct rtp_sock> rtp_;
  LibreRef<struct srtp> decrypt_;  // the far end's key, for what comes in
  LibreRef<struct srtp> encrypt_;  // ours, until the audio takes it over
  LibreRef<struct udp_helper> decryptOnArrival_;
  std::optional<SdesCrypto> farKey_;  // the key the far end sends with
  std::string srtpSuite_;
  LibreRef<struct telev> telev_;
  RtpReceiver::Watch batched_ = 0;  // our RTP socket is read in the SIP thread's batches
  RtpSendSocket sendSocket_;        // once answered, where batches read
  RtpReceiver::Watch sendWatch_ = 0;
  std::optional<RtcpReports> rtcp_;  // once answered
  LibreRef<struct sipsess> session_;
  struct sa signalling_ {};             // where the INVITE came from
  std::optional<AgreedMedia> agreed_;   // none while a late offer waits for its answer
  std::optional<AgreedMedia> applied_;  // what the audio was last told
  bool newKey_ = false;                 // encrypt_ waits to be handed to the audio
  RtpLatch latch_;                      // where the far end's RTP is taken from
  std::string contact_;                 // our Contact's URI, as every message of the call carries it
  std::vector<std::string> ringNotes_;
  std::string publicAddress_;  // what SDP and Contact carry for this caller; empty: where it arrived
  bool lateOffer_ = false;     // the INVITE had no SDP: ours went in the 200 OK
  std::string failure_;        // why the call was ended from here, for the trace
  bool answered_ = false;
  bool established_ = false;  // the 200 OK's ACK came
  bool closed_ = false;
  bool keyDown_ = false;
  KeyPairing keyPairing_;
  bool secureSignalling_ = false;  // the INVITE came over TLS
  std::string traceTag_;
  int connection_ = -1;
  std::uint64_t srtpRejected_ = 0;
  std::optional<SessionAgreement> sessionTimer_;  // none: the session does not expire
  std::uint64_t sessionRefreshedAt_frames_ = 0;   // on the audio's clock
  bool callerTakesUpdate_ = false;                // its INVITE's Allow lists UPDATE
  LibreRef<struct sipsess_sock> sessionSocket_;   // the lines', which ACKs our re-INVITE's 2xx
  LibreRef<struct sip_request> refresh_;          // our refreshing UPDATE or re-INVITE, until its final answer
  const char* refreshMethod_ = "UPDATE";          // which it is, for the trace
  bool refreshRefused_ = false;                   // it was not taken: we do not ask again
  std::string sessionLost_;                       // why the far end is gone, as our refresh found
  std::shared_ptr<SipCallAudio> audio_;
};

}  // namespace board::sip
