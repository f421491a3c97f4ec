// SPDX-License-Identifier: BSD-3-Clause
// One call placed by a CallerAgent, as a test drives and inspects it. Every method may be
// called from any thread; each waits for the agent's libre thread at most a bounded time and
// throws std::runtime_error past it. Misuse (audio before the answer, cancelling an answered
// call) throws std::logic_error. Destroying the call lets it go: libre sends CANCEL or BYE as
// its state calls for.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "CallOptions.h"

namespace ktx::sip_test {

class CallRecord;
class CallSession;
class LibreLoop;
class SipEndpoint;

class TestCall {
 public:
  ~TestCall();
  TestCall(const TestCall&) = delete;
  TestCall& operator=(const TestCall&) = delete;

  // The INVITE's responses in arrival order (100, 180, 200, 486, 487 ...).
  std::vector<int> statuses() const;
  // Each returns early, false, once the awaited thing can no longer happen.
  bool waitForStatus(int code, std::chrono::milliseconds timeout) const;
  bool waitEstablished(std::chrono::milliseconds timeout) const;
  bool waitClosedByPeer(std::chrono::milliseconds timeout) const;  // a BYE from the peer

  // From the SDP answer: the audio codec's encoding name ("PCMA"), empty before it.
  std::string codec() const;
  bool answerHasTelephoneEvent() const;
  // The answer's a=ptime, 0 when it says none.
  int answerPtime() const;

  // The direction of the peer's last answer, in its words ("recvonly" to our "sendonly").
  std::string answerDirection() const;
  // Sends a re-INVITE and waits for its answer; false when none came.
  bool reinvite(const Reoffer& offer);
  // After a re-INVITE that moved the media with oldStreamGoesOn: the RTP goes from the new port.
  void sendFromMovedPort();
  // One RTCP packet (an APP one) now; the call must have asked for RTCP.
  void sendRtcp();

  void cancel();  // CANCEL while unanswered; the INVITE's 487 then shows in statuses()
  void hangUp();  // BYE

  // Each returns once the last packet has left. Packets as long as the answer's a=ptime (20 ms
  // without one) in the negotiated G.711 law, the last one filled with silence; paced sends one
  // packet each 20 ms.
  void sendAudio(std::span<const std::int16_t> pcm8k, bool paced = true);
  // RFC 4733 as phones send it: a packet each 20 ms with the event's duration so far, all with
  // the event's start timestamp, then the end packet three times. event 0-15 ('0'-'9', *, #,
  // A-D); duration_ms from 180 (libre's telev minimum) to 8000, in 20 ms steps.
  void sendTelephoneEvent(int event, int duration_ms);
  // An INFO request with this body in the call; returns the board's answer.
  InfoAnswer sendInfo(const std::string& contentType, const std::string& body);
  // Keys 0-9 * # A-D as tones, on_ms each with off_ms of silence after, sent paced.
  void sendInBandDigits(const std::string& keys, int on_ms, int off_ms);
  // Paced audio whose packets carry the call's own SSRC and next sequence numbers and
  // timestamps, sent from another local port.
  void sendRtpFromWrongAddress(std::span<const std::int16_t> pcm8k);

  // The peer's audio decoded with the negotiated law: per SSRC in order of appearance, in
  // sequence order, duplicates dropped, gaps not filled.
  std::vector<std::int16_t> receivedAudio() const;
  // Every RTP packet from the peer (audio and others), in arrival order.
  std::vector<ReceivedPacket> receivedPackets() const;
  // The peer's RTCP sender and receiver reports so far, in arrival order; the call must have asked
  // for RTCP.
  std::vector<RtcpReport> rtcpReports() const;
  // The SSRC the call's own RTP goes with.
  std::uint32_t ssrc() const;

 private:
  friend class CallerAgent;
  TestCall(std::shared_ptr<LibreLoop> loop, SipEndpoint* endpoint, CallSession* session,
           std::shared_ptr<CallRecord> record);
  void sendFrames(std::span<const std::int16_t> pcm8k, bool paced, bool fromOtherSocket);

  std::shared_ptr<LibreLoop> loop_;
  SipEndpoint* endpoint_;  // both live on the loop thread while it takes work
  CallSession* session_;
  std::shared_ptr<CallRecord> record_;
};

}  // namespace ktx::sip_test
