// SPDX-License-Identifier: BSD-3-Clause
// The methods the board's SIP lines take, as every answer that lists them says.
#pragma once

namespace board::sip {

inline constexpr char kAllowHeader[] = "Allow: INVITE, ACK, BYE, CANCEL, OPTIONS, UPDATE, INFO\r\n";

}  // namespace board::sip
