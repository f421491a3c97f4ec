// SPDX-License-Identifier: BSD-3-Clause
// SIP over TLS on a listening port of its own: the server's certificate (with the chain that
// follows it in its file) and key, read from the files the configuration names, so that a
// missing, unreadable or wrong one fails the start naming the file; and the client side that
// reaches a sips: registrar, which never goes on with a certificate it cannot verify. SIP
// thread only.
#pragma once

#include <string>

#include "sip/Libre.h"
#include "sip/settings/SipSettings.h"

namespace board::sip {

// A TLS context that presents the configured certificate; false, with why, when it cannot be made.
bool makeServerTls(const TlsSettings& settings, LibreRef<struct tls>& tls, std::string& why);

// Makes `tls` (made here when empty, else the server's) open connections to the registrar only
// when its certificate verifies against tls_ca, or the system's store without one, and names
// `host` (a name or an IP address). Callers that connect to the board are not asked for one.
bool verifyRegistrar(const TlsSettings& settings, const std::string& host, LibreRef<struct tls>& tls, std::string& why);
// Why the last registrar's certificate was refused on this thread, once; empty when none was.
std::string takeCertificateProblem();

}  // namespace board::sip
