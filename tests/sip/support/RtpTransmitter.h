// SPDX-License-Identifier: BSD-3-Clause
// Sends one call's RTP: audio frames and telephone events share one SSRC, one sequence and one
// timestamp space, paced one packet per 20 ms or sent as fast as the socket takes them. Libre
// thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <future>
#include <memory>
#include <vector>

#include "libre/Libre.h"

namespace ktx::sip_test {

inline constexpr int kPacket_ms = 20;
inline constexpr std::uint32_t kPacket_samples = 160;  // 20 ms at 8 kHz

class RtpTransmitter {
 public:
  struct Packet {
    std::uint8_t payloadType;
    bool marker;
    std::uint32_t timestampOffset_samples;  // from the burst's first timestamp
    std::vector<std::uint8_t> payload;
  };
  struct Burst {
    std::vector<Packet> packets;
    std::uint32_t duration_samples;  // how far the stream's timestamp moves on after it
    bool paced;
    bool fromOtherSocket;  // same packets, another local port
  };

  explicit RtpTransmitter(struct rtp_sock* socket);
  ~RtpTransmitter();
  RtpTransmitter(const RtpTransmitter&) = delete;
  RtpTransmitter& operator=(const RtpTransmitter&) = delete;

  void setDestination(const ::sa& peer);
  // From now on the packets whose sequence number is a multiple of `n` are numbered and never
  // sent, as the network would lose them; 0: none.
  void loseMultiplesOf(int n) { loseMultiplesOf_ = n; }
  // From the next packet on, the stream goes from `socket` (new sequence numbers and SSRC).
  void setSocket(struct rtp_sock* socket) { socket_ = socket; }
  // Sends burst after those queued before it; ready once its last packet has left.
  std::shared_future<void> queue(Burst burst);
  // Fails whatever is still queued.
  void abort(const char* why);

 private:
  struct Pending {
    Burst burst;
    std::uint32_t timestamp_samples;
    std::size_t next = 0;
    std::promise<void> sent;
  };
  using Clock = std::chrono::steady_clock;

  static void onTimer(void* arg);
  void pump();
  int send(const Pending& pending);
  int openOtherSocket();

  struct rtp_sock* socket_;
  ::udp_sock* otherSocket_ = nullptr;
  ::sa peer_{};
  bool havePeer_ = false;
  ::tmr timer_{};
  std::deque<Pending> queue_;
  std::uint32_t nextTimestamp_samples_;
  bool sentAny_ = false;
  int loseMultiplesOf_ = 0;
  Clock::time_point nextDue_{};
};

}  // namespace ktx::sip_test
