// SPDX-License-Identifier: BSD-3-Clause
// What the call's RTCP reports say (RFC 3550 6.4: the sender's packet and octet counts, and the
// reception blocks' losses and highest sequence) comes from libre's counting of each RTP packet
// it sends or reads itself. The media thread sends without libre and the batched receive reads
// without it, so their packets are counted here instead. libre exports the counting but keeps it
// out of its headers; built against a libre whose signatures are not known, nothing is counted
// and the reports say nothing was sent or received.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sip/Libre.h"

namespace board::sip {

// One RTP packet the call accepted from `source`, of `payload_bytes` after its header. SIP thread.
void countReceivedForRtcp(struct rtp_sock* rtp, const struct rtp_header& header, std::size_t payload_bytes,
                          const struct sa& source);

// `packets` more RTP packets sent, of `payload_bytes` in all, the last one stamped `timestamp`.
// SIP thread.
void countSentForRtcp(struct rtp_sock* rtp, std::uint32_t timestamp, std::uint64_t packets,
                      std::uint64_t payload_bytes);

}  // namespace board::sip
