// SPDX-License-Identifier: BSD-3-Clause
// SIP over TLS on a listening port of its own: the server's certificate (with the chain that
// follows it in its file) and key, read from the files the configuration names, so that a
// missing, unreadable or wrong one fails the start naming the file. SIP thread only.
#pragma once

#include <string>

#include "sip/Libre.h"
#include "sip/SipSettings.h"

namespace board::sip {

// A TLS context that presents the configured certificate; false, with why, when it cannot be made.
bool makeServerTls(const TlsSettings& settings, LibreRef<struct tls>& tls, std::string& why);

}  // namespace board::sip
