// SPDX-License-Identifier: BSD-3-Clause
// Why the board turns a SIP request down, the answer each reason gets (RFC 3261 21.4) and what
// the trace (and, for a 488, a Warning header to the caller) says of it.
#pragma once

#include <cstdint>

namespace board::sip {

enum class Refusal {
  UnknownUser,
  Busy,
  NoCommonCodec,
  NoOffer,
  NoSrtpKeys,       // SRTP is required (by us or by the offer) and the offer has no keys we can use
  SrtpKeysInClear,  // SRTP is required and its keys came over a transport anyone may read
  Stopping,
  NoMediaPort,
  NoDescriptors,  // the process has no descriptor left for the call's sockets
  RejectedByOperator,
  NotAllowed,           // the source is not among those the board serves
  WrongCredentials,     // digest authentication failed
  TooManyAuthFailures,  // the source gave too many wrong answers lately: not checked
  NoAnswer,             // rang for tempo_de_toque without an answer
  Malformed,            // no dialog can be made of it: no From tag, Call-ID or usable Contact
  NoIpv4MediaAddress,   // the offer's media is IPv4 and the board has no IPv4 address
  NoIpv6MediaAddress,
  UnsupportedExtension,     // it requires an extension the board does not take (100rel)
  SessionIntervalTooSmall,  // its Session-Expires is under our Min-SE
  Internal
};

struct SipAnswer {
  std::uint16_t code;
  const char* reason;
  const char* why;  // Portuguese, for the trace
  // A 488's Warning code (RFC 3261 20.43): 399 says it in words, 301 an address format we lack.
  std::uint16_t warning = 399;
};

SipAnswer answerFor(Refusal refusal);

}  // namespace board::sip
