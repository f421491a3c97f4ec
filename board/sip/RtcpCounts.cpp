// SPDX-License-Identifier: BSD-3-Clause
#include "sip/RtcpCounts.h"

#if KTX_LIBRE_RTCP_COUNTING
// libre's own, as its src/rtp/rtcp.h declares them from 0.5 up to 2.7, in its names.
// NOLINTBEGIN(readability-identifier-naming)
extern "C" {
struct rtcp_sess;
struct rtcp_sess* rtp_rtcp_sess(const struct rtp_sock* rs);
void rtcp_sess_tx_rtp(struct rtcp_sess* sess, uint32_t ts, size_t payload_size);
void rtcp_sess_rx_rtp(struct rtcp_sess* sess, uint16_t seq, uint32_t ts, uint32_t src, size_t payload_size,
                      const struct sa* peer);
}
// NOLINTEND(readability-identifier-naming)
#endif

namespace board::sip {

void countReceivedForRtcp([[maybe_unused]] struct rtp_sock* rtp, [[maybe_unused]] const struct rtp_header& header,
                          [[maybe_unused]] std::size_t payload_bytes, [[maybe_unused]] const struct sa& source) {
#if KTX_LIBRE_RTCP_COUNTING
  // Null for a socket opened without RTCP.
  if (struct rtcp_sess* session = rtp_rtcp_sess(rtp))
    rtcp_sess_rx_rtp(session, header.seq, header.ts, header.ssrc, payload_bytes, &source);
#endif
}

void countSentForRtcp([[maybe_unused]] struct rtp_sock* rtp, [[maybe_unused]] std::uint32_t timestamp,
                      [[maybe_unused]] std::uint64_t packets, [[maybe_unused]] std::uint64_t payload_bytes) {
#if KTX_LIBRE_RTCP_COUNTING
  struct rtcp_sess* session = rtp_rtcp_sess(rtp);
  if (!session || packets == 0) return;
  // libre counts a packet a call; the first after a report also ties the report's RTP timestamp
  // to the clock, so it carries the latest timestamp sent and all the octets.
  rtcp_sess_tx_rtp(session, timestamp, static_cast<std::size_t>(payload_bytes));
  for (std::uint64_t i = 1; i < packets; ++i) rtcp_sess_tx_rtp(session, timestamp, 0);
#endif
}

}  // namespace board::sip
