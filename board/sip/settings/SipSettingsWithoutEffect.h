// SPDX-License-Identifier: BSD-3-Clause
// [sip] keys read fine that cannot take effect with the others given (a TLS certificate with no
// TLS port, a password with no registrar, more users than ports).
#pragma once

#include <string>
#include <vector>

#include "sip/settings/SipSettings.h"

namespace board::sip {

// One text for each, naming the key (UTF-8).
std::vector<std::string> sipSettingsWithoutEffect(const SipSettings& settings, int portCount);

}  // namespace board::sip
