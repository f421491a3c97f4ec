// SPDX-License-Identifier: BSD-3-Clause
// Readers of the [sip] section's values: each sets one setting or returns the problem.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "sip/settings/SipSettings.h"

namespace board::sip::keys {

using Problem = std::optional<std::string>;

Problem address(std::string_view v, sip::SipSettings& s);
Problem publicAddress(std::string_view v, sip::SipSettings& s);
Problem localNetworks(std::string_view v, sip::SipSettings& s);
Problem port(std::string_view v, sip::SipSettings& s);
Problem transports(std::string_view v, sip::SipSettings& s);
Problem users(std::string_view v, sip::SipSettings& s);
Problem codecs(std::string_view v, sip::SipSettings& s);
Problem rtpPorts(std::string_view v, sip::SipSettings& s);
Problem rtpTimeout(std::string_view v, sip::SipSettings& s);
Problem symmetricRtp(std::string_view v, sip::SipSettings& s);
Problem rtpIo(std::string_view v, sip::SipSettings& s);
Problem registrar(std::string_view v, sip::SipSettings& s);
Problem authUser(std::string_view v, sip::SipSettings& s);
// The value is a secret: no problem quotes it.
Problem password(std::string_view v, sip::SipSettings& s);
Problem registrationExpiry(std::string_view v, sip::SipSettings& s);
Problem registrationKeepAlive(std::string_view v, sip::SipSettings& s);
Problem tlsPort(std::string_view v, sip::SipSettings& s);
Problem tlsCertificate(std::string_view v, sip::SipSettings& s);
Problem tlsKey(std::string_view v, sip::SipSettings& s);
Problem tlsCa(std::string_view v, sip::SipSettings& s);
Problem srtp(std::string_view v, sip::SipSettings& s);
Problem ringTimeout(std::string_view v, sip::SipSettings& s);
Problem allowed(std::string_view v, sip::SipSettings& s);
Problem inboundUser(std::string_view v, sip::SipSettings& s);
// The value is a secret: no problem quotes it.
Problem inboundPassword(std::string_view v, sip::SipSettings& s);
Problem connections(std::string_view v, sip::SipSettings& s);
Problem connectionsPerSource(std::string_view v, sip::SipSettings& s);
Problem connectionIdle(std::string_view v, sip::SipSettings& s);
Problem srtpWithoutTls(std::string_view v, sip::SipSettings& s);

}  // namespace board::sip::keys
