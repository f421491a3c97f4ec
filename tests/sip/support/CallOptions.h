// SPDX-License-Identifier: BSD-3-Clause
// What a test chooses about a call it places, and what it gets back of the peer's RTP. Plain
// data, shared by the test thread and the caller's libre thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace ktx::sip_test {

enum class Transport { Udp, Tcp, Tls };

// An INVITE without SDP: the 200 OK's offer is answered in the ACK, or the ACK carries none.
enum class LateOffer { No, AnswerInAck, AckWithoutAnswer };

struct CallOptions {
  // Offered in this order, by RFC 3551 static payload type: "PCMU" 0, "PCMA" 8, "G722" 9.
  std::vector<std::string> codecs{"PCMA", "PCMU"};
  bool offerTelephoneEvent = true;  // telephone-event/8000 on payload type 101
  Transport transport = Transport::Udp;
  std::string fromUser = "caller";
  // RTP/SAVP with an SDES key (AES_CM_128_HMAC_SHA1_80); the answer must carry the peer's key.
  bool srtp = false;
  LateOffer lateOffer = LateOffer::No;
  // The SDP names a port this many above the one the RTP goes from and comes to, as a phone
  // behind NAT or on a host of several addresses does.
  int sdpPortOffset = 0;
  // The RTP goes from and comes to this address while the SDP names the SIP's (a phone of
  // several addresses, or one behind NAT through a PBX that does not relay media); empty: the SIP's.
  std::string rtpAddress;
  // RTCP on the port after the RTP one, to the peer's RTCP address once answered.
  bool rtcp = false;
  // The RTP packets whose sequence number is a multiple of this are numbered and never sent, as a
  // lossy network loses them; 0: none.
  int loseMultiplesOf = 0;
  // With srtp: what is sent is encrypted with another key than the one offered.
  bool srtpWrongKey = false;
  // With srtp: offered as RTP/AVP with the key, so that an answer without one is plain RTP.
  bool plainAllowed = false;
  // The a=ptime offered. Audio goes in packets as long as the answer's a=ptime says (20 ms
  // when it says none), paced one packet each 20 ms whatever their length.
  int ptime_ms = 20;
  // Digest credentials for a challenge (401); empty: a challenge ends the call.
  std::string authUser;
  std::string authPassword;
};

// What a re-INVITE offers in place of what the call agreed.
struct Reoffer {
  std::string direction = "sendrecv";  // the caller's: sendrecv, sendonly, recvonly or inactive
  std::vector<std::string> codecs{"PCMA", "PCMU"};
  bool moveMedia = false;  // to an RTP port of its own; the first one stays open and heard
  // With moveMedia: the RTP still goes from the first port, as a stream in flight does, until
  // TestCall::sendFromMovedPort().
  bool oldStreamGoesOn = false;
  bool newSrtpKey = false;  // an SRTP call offers a key of its own made afresh
};

// The peer's answer to an INFO request.
struct InfoAnswer {
  int status = 0;      // 0 when none came in time
  std::string accept;  // its Accept header's value, empty without one
};

// One RTP packet as it arrived from the peer.
struct ReceivedPacket {
  std::uint16_t sequence;
  std::uint32_t timestamp_samples;
  std::uint32_t ssrc;
  std::uint8_t payloadType;
  bool marker;
  std::uint16_t localPort;                        // the caller's port it arrived on
  std::chrono::steady_clock::time_point arrival;  // when the caller's thread took it
  std::vector<std::uint8_t> payload;
  // When it reached the caller's socket, by the kernel's CLOCK_REALTIME stamp; on loopback that is
  // the moment the peer sent it, free of the caller's own scheduling. 0 when the kernel gave none
  // (the socket's first packet, which turns the stamps on).
  std::int64_t kernelStamp_ns = 0;
};

// One RTCP sender or receiver report from the peer (RFC 3550 6.4).
struct RtcpReport {
  struct Block {  // what the peer received of one source
    std::uint32_t ssrc;
    std::int32_t lost;              // cumulative
    std::uint8_t fractionLost;      // since the peer's report before, in 1/256
    std::uint32_t highestSequence;  // extended
  };
  bool fromSender = false;  // an SR, with the counts below
  std::uint32_t packetsSent = 0;
  std::uint32_t octetsSent = 0;
  std::vector<Block> blocks;
};

}  // namespace ktx::sip_test
