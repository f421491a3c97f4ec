// Readers of the [sip] section's values: each sets one setting or returns the problem.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "sip/SipSettings.h"

namespace board::driver::sipkeys {

using Problem = std::optional<std::string>;

Problem address(std::string_view v, sip::SipSettings& s);
Problem port(std::string_view v, sip::SipSettings& s);
Problem transports(std::string_view v, sip::SipSettings& s);
Problem users(std::string_view v, sip::SipSettings& s);
Problem codecs(std::string_view v, sip::SipSettings& s);
Problem rtpPorts(std::string_view v, sip::SipSettings& s);
Problem rtpTimeout(std::string_view v, sip::SipSettings& s);

}  // namespace board::driver::sipkeys
