// SPDX-License-Identifier: BSD-3-Clause
// How the trace names a call so that support can find it in the peer's logs and captures: the
// start of its Call-ID and where the request came from (address, port, transport), e.g.
// "[a84b4c76e667 192.0.2.7:5062/UDP]"; and the caller as its From header names it. Everything
// the peer wrote is escaped. SIP thread (the texts made may be used anywhere).
#pragma once

#include <cstddef>
#include <string>

#include "sip/Libre.h"

namespace board::sip {

inline constexpr std::size_t kShortCallId_chars = 12;

// "192.0.2.7:5062/UDP", "[2001:db8::7]:5062/TLS" (libre's names of the transports).
std::string sourceText(const struct sip_msg* msg);
// The source address alone, as the flood limit groups lines by it.
std::string sourceAddress(const struct sip_msg* msg);
// "[<short Call-ID> <source>]".
std::string callTag(const struct sip_msg* msg);
// The From header's display name and URI: "\"Ana\" <sip:ana@192.0.2.7>", escaped.
std::string callerText(const struct sip_msg* msg);
// The request URI's user part, escaped.
std::string calledUser(const struct sip_msg* msg);

}  // namespace board::sip
