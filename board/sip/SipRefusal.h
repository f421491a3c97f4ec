// SPDX-License-Identifier: BSD-3-Clause
// Why the board turns a SIP request down, and the answer each reason gets (RFC 3261 21.4).
#pragma once

#include <cstdint>

namespace board::sip {

enum class Refusal {
  UnknownUser,
  Busy,
  NoCommonCodec,
  NoOffer,
  NoSrtpKeys,  // SRTP is required (by us or by the offer) and the offer has no keys we can use
  Stopping,
  NoMediaPort,
  RejectedByOperator,
  Internal
};

struct SipAnswer {
  std::uint16_t code;
  const char* reason;
};

SipAnswer answerFor(Refusal refusal);

}  // namespace board::sip
