// SPDX-License-Identifier: BSD-3-Clause
// Where a call's RTP listens and which address its SDP and Contact carry. The media goes in the
// family of the offer's c= line (RFC 4566 5.7), which need not be the family the INVITE came in
// on (a softphone over IPv6 may offer IPv4 media), on one of the board's own addresses of that
// family; and endereco_publico is told only to callers outside the local networks
// (`redes_locais`), since one on the board's own host or network cannot reach it through the
// router. SIP thread; plain socket addresses, no SIP stack state.
#pragma once

#include <optional>
#include <vector>

#include "sip/Libre.h"
#include "sip/settings/SipSettings.h"

namespace board::sip {

// An address of the board, port 0, in `family` for media the far end sends from `remote`: the
// one the call arrived on when it is of that family; else, listening on every address, the one
// the host would send to `remote` from. None when the board has no address in that family.
std::optional<struct sa> boardMediaAddress(int family, const struct sa& arrival, const struct sa& remote,
                                           const SipSettings& settings);

// Whether `caller` is inside the local networks: `redes_locais`, or by default loopback, the
// private, link-local and unique-local ranges and the networks of the host's own interfaces.
bool isLocalCaller(const struct sa& caller, const SipSettings& settings);

// The networks taken as local when `redes_locais` is not set, the host's own aside.
const std::vector<AllowedNetwork>& defaultLocalNetworks();

}  // namespace board::sip
