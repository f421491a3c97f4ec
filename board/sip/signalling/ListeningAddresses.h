// SPDX-License-Identifier: BSD-3-Clause
// The addresses the board's SIP transports listen on. libre listens on one address per
// transport, never on an unspecified one, and a call's SDP and Contact must carry the address it
// arrived on: so "every address" (0.0.0.0 for IPv4, :: for both families) becomes one transport
// on each address the host has at the start. IPv6 link-local addresses are left out: no SDP
// can carry their scope.
#pragma once

#include <string>
#include <vector>

#include "sip/Libre.h"

namespace board::sip {

// The configured address alone, or each address it stands for, with `port`; loopback ones last,
// as libre sends its own requests from the first of a family. False, with why, when there is none.
bool listeningAddresses(const std::string& configured, std::uint16_t port, std::vector<struct sa>& out,
                        std::string& why);

// The address alone, as written in configurations and traces (no port, no brackets).
std::string addressText(const struct sa& address);

}  // namespace board::sip
