// SPDX-License-Identifier: BSD-3-Clause
// SIP lines for a board, made without showing the SIP stack to the one who asks.
#pragma once

#include <memory>

#include "line/LineSet.h"
#include "sip/settings/SipSettings.h"

namespace board::sip {

std::unique_ptr<line::LineSet> makeSipLines(int portCount, SipSettings settings, line::LinePorts ports);

}  // namespace board::sip
