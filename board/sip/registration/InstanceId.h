// SPDX-License-Identifier: BSD-3-Clause
// The +sip.instance of a port's registration (RFC 5626): a URN that stays the same across the
// board's restarts on one computer, so that the registrar replaces the port's old flow rather
// than keeping both. Made from the computer's machine id (or its host name) and the port's user,
// as a name-based UUID; nothing secret goes into it.
#pragma once

#include <string>

namespace board::sip {

std::string instanceUrn(const std::string& user);

}  // namespace board::sip
