// SPDX-License-Identifier: BSD-3-Clause
// The SIP extensions (option tags, RFC 3261 19.2) the board takes: a request that requires any
// other is answered 420 naming them in Unsupported (RFC 3261 8.2.2.3). Reliable provisional
// responses (100rel, RFC 3262) are not among them: libre's sessions send no PRACK-able 18x.
#pragma once

#include <string>

#include "sip/Libre.h"

namespace board::sip {

inline constexpr char kSupportedHeader[] = "Supported: timer\r\n";

// Whether the request's Require headers name an option tag the board does not take.
bool requiresUnsupported(const struct sip_msg* msg);
// Those tags, comma separated as Unsupported lists them; only those that are tokens.
std::string unsupportedRequired(const struct sip_msg* msg);

}  // namespace board::sip
