// SPDX-License-Identifier: BSD-3-Clause
// The libre side of one outgoing call: its SIP session, its SDP offer and answer, its RTP
// socket and sender, all torn down together. Libre thread only; what it learns goes to the
// call's CallRecord for the test threads.
#pragma once

#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CallOptions.h"
#include "CallRecord.h"
#include "CallSrtp.h"
#include "Libre.h"
#include "RtpTransmitter.h"

namespace ktx::sip_test {

class SipEndpoint;

// libre's telev holds an event for at least this many packets before it lets it end.
inline constexpr int kTelevMinPackets = 9;
inline constexpr int kTelevEndPackets = 3;  // the end packet, sent three times (RFC 4733 2.5.1.4)

class CallSession {
 public:
  CallSession(SipEndpoint& endpoint, const std::string& uri, const CallOptions& options,
              std::shared_ptr<CallRecord> record);
  ~CallSession();
  CallSession(const CallSession&) = delete;
  CallSession& operator=(const CallSession&) = delete;

  void cancel();
  void hangUp();
  // Sends the re-INVITE; how many answers had come before it.
  int reinvite(const Reoffer& offer);
  void sendRtcp();
  void sendFromMovedPort();
  // Frames of the negotiated codec's payload, 20 ms each.
  std::shared_future<void> sendAudio(std::vector<std::vector<std::uint8_t>> frames, bool paced, bool fromOtherSocket);
  std::shared_future<void> sendTelephoneEvent(int event, int packets);
  // An INFO request in the call's dialog; the future holds the answer.
  std::shared_future<InfoAnswer> sendInfo(const std::string& contentType, const std::string& body);

 private:
  static int onOffer(::mbuf** descp, const ::sip_msg* msg, void* arg);
  static int onAnswer(const ::sip_msg* msg, void* arg);
  static int onAuth(char** user, char** password, const char* realm, void* arg);
  static void onMovedRtp(const ::sa* src, const ::rtp_header* header, ::mbuf* mb, void* arg);
  void addFormats(const std::vector<std::string>& codecs);
  int takeAgreed();
  void record(const ::rtp_header* header, ::mbuf* mb, struct rtp_sock& socket);
  static std::int64_t kernelStamp_ns(struct rtp_sock& socket);
  static void onProgress(const ::sip_msg* msg, void* arg);
  static void onEstablished(const ::sip_msg* msg, void* arg);
  static void onClose(int err, const ::sip_msg* msg, void* arg);
  static void onInfoAnswer(int err, const ::sip_msg* msg, void* arg);
  static void onRtp(const ::sa* src, const ::rtp_header* header, ::mbuf* mb, void* arg);
  static void onRtcp(const ::sa* src, ::rtcp_msg* msg, void* arg);
  int takeAnswer(const ::sip_msg& msg);
  void endSession();

  SipEndpoint& endpoint_;
  std::shared_ptr<CallRecord> record_;
  LibrePtr<struct rtp_sock> rtp_;
  LibrePtr<struct rtp_sock> movedRtp_;  // where a re-INVITE moved the media
  CallOptions options_;
  int answers_ = 0;
  std::unique_ptr<CallSrtp> srtp_;  // goes before the socket it protects
  LibrePtr<::sdp_session> sdp_;
  ::sdp_media* media_ = nullptr;  // owned by sdp_
  LibrePtr<::telev> telev_;
  std::optional<RtpTransmitter> transmitter_;
  LibrePtr<::sipsess> session_;
  std::string callId_;
  std::string authUser_;
  std::string authPassword_;
  int authAnswered_ = 0;
  bool plainAllowed_ = false;
  int audioPayloadType_ = -1;
  int eventPayloadType_ = -1;
  bool final_ = false;  // a final response to the INVITE arrived
};

}  // namespace ktx::sip_test
