// SPDX-License-Identifier: BSD-3-Clause
// Where an SDP offer's audio is (RFC 4566 5.7, the c= line), read before the call's own SDP
// session is made, since the family of that address decides where the call's RTP listens.
// Plain text in, a socket address out: no SIP stack state.
#pragma once

#include <string_view>

#include "sip/Libre.h"

namespace board::sip {

// The first audio stream's connection address (its own c= line, or the session's): of family
// AF_UNSPEC when the body names none; with no address set when it is no literal one (0.0.0.0 for
// a hold, a host name).
struct sa offeredConnection(std::string_view sdp);

}  // namespace board::sip
