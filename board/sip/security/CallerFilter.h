// SPDX-License-Identifier: BSD-3-Clause
// Whose requests the board serves, as the settings call for it: the `permitir` list when there
// is one; with a registrar and no list, only the registrar's addresses (a PBX trunk's calls come
// from it, and a stranger must not reach the ports past it); otherwise everyone who can reach
// the listening address. A board that listens on loopback keeps serving local callers. Resolves
// the registrar's name, so it may wait for DNS: called once at the start.
#pragma once

#include "sip/security/AddressFilter.h"
#include "sip/settings/SipSettings.h"

namespace board::sip {

AddressFilter callerFilterFor(const SipSettings& settings);

// The host part of a registrar's address (sip:host[:port][;params], brackets off an IPv6 address).
std::string registrarHost(const std::string& registrar);

}  // namespace board::sip
