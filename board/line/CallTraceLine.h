// SPDX-License-Identifier: BSD-3-Clause
// How every line kind traces a call's steps (rings, answers, keys, holds, its end), so that
// support can follow one call through the trace: "chamada: porta 1 <tag> <step>", the tag being
// whatever the kind names a call by (SIP: "[<short Call-ID> <source>]").
#pragma once

#include <string>

namespace board::line {

// "chamada: porta 1 [a84b4c76e667 192.0.2.7:5062/UDP] "; without "porta N" when `port` is 0,
// without the tag when it is empty.
std::string callLinePrefix(const std::string& tag, int port = 0);
// One step of a call, as an information line of the board's trace.
void traceCallStep(int port, const std::string& tag, const std::string& step);

}  // namespace board::line
