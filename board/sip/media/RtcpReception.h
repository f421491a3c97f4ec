// SPDX-License-Identifier: BSD-3-Clause
// What a call's RTCP reports say of the far end's RTP (RFC 3550 6.4.1, a reception report block),
// counted by the call itself as each packet is taken: the sequence checks of RFC 3550 A.1, the
// losses of A.3 and the interarrival jitter of A.8, as plain arithmetic on one source, with no
// lock and no lookup a packet. It counts as libre's RTCP counts (no probation: the latch already
// held the source to one), so the reports say what they said when libre counted. SIP thread.
#pragma once

#include <cstdint>
#include <optional>

namespace board::sip {

class RtcpReception {
 public:
  // One reception report block (RFC 3550 6.4.1).
  struct Block {
    std::uint32_t ssrc = 0;
    std::uint8_t fractionLost = 0;      // of the packets expected since the last report, in 1/256
    std::int32_t cumulativeLost = 0;    // 24 bits, signed: duplicates can make it negative
    std::uint32_t highestSequence = 0;  // extended: the cycles of 2^16 in the high half
    std::uint32_t jitter_samples = 0;
  };

  // One packet of the far end's, taken when the receiver's clock read `arrival_samples` (in the
  // stream's own units). A new SSRC starts the counts again: it is a new stream.
  void count(std::uint32_t ssrc, std::uint16_t sequence, std::uint32_t timestamp_samples,
             std::uint32_t arrival_samples);
  // The block for the report being made; none before the first packet. The fraction lost is of
  // the interval since the last call.
  std::optional<Block> report();
  std::uint32_t ssrc() const { return ssrc_; }

 private:
  void restart(std::uint16_t sequence);

  bool started_ = false;
  std::uint32_t ssrc_ = 0;
  std::uint16_t maxSequence_ = 0;
  std::uint32_t cycles_ = 0;  // shifted: a multiple of 2^16
  std::uint32_t baseSequence_ = 0;
  std::uint32_t badSequence_ = 0;
  std::uint32_t received_ = 0;
  std::uint32_t expectedPrior_ = 0;
  std::uint32_t receivedPrior_ = 0;
  bool timed_ = false;  // a transit time is known
  std::int32_t transit_ = 0;
  std::uint32_t jitter_ = 0;  // scaled by 16, as A.8 keeps it
};

}  // namespace board::sip
