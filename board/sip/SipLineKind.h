// SPDX-License-Identifier: BSD-3-Clause
// SIP lines as a line kind: "linha = sip", the [sip] section and its keys.
#pragma once

#include "line/LineKindRegistry.h"
#include "sip/settings/SipSettings.h"

namespace board::sip {

line::LineKindDescription describeSipLines();

// The [sip] section as a configuration read it (its defaults when it had none).
SipSettings sipSettingsOf(const line::LineSettings& settings);

}  // namespace board::sip
