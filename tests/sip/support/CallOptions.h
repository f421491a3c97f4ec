// What a test chooses about a call it places, and what it gets back of the peer's RTP. Plain
// data, shared by the test thread and the caller's libre thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace ktx::sip_test {

enum class Transport { Udp, Tcp, Tls };

struct CallOptions {
  // Offered in this order, by RFC 3551 static payload type: "PCMU" 0, "PCMA" 8, "G722" 9.
  std::vector<std::string> codecs{"PCMA", "PCMU"};
  bool offerTelephoneEvent = true;  // telephone-event/8000 on payload type 101
  Transport transport = Transport::Udp;
  std::string fromUser = "caller";
  // RTP/SAVP with an SDES key (AES_CM_128_HMAC_SHA1_80); the answer must carry the peer's key.
  bool srtp = false;
  // With srtp: what is sent is encrypted with another key than the one offered.
  bool srtpWrongKey = false;
  // With srtp: offered as RTP/AVP with the key, so that an answer without one is plain RTP.
  bool plainAllowed = false;
  // Digest credentials for a challenge (401); empty: a challenge ends the call.
  std::string authUser;
  std::string authPassword;
};

// One RTP packet as it arrived from the peer.
struct ReceivedPacket {
  std::uint16_t sequence;
  std::uint32_t timestamp_samples;
  std::uint32_t ssrc;
  std::uint8_t payloadType;
  bool marker;
  std::chrono::steady_clock::time_point arrival;
  std::vector<std::uint8_t> payload;
};

}  // namespace ktx::sip_test
