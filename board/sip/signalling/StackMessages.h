// SPDX-License-Identifier: BSD-3-Clause
// What libre says on its own (its debug messages, and the lines it writes straight to stderr,
// one for each malformed packet) goes into the board's trace, under the trace's flood limit,
// when it comes from a SIP stack's thread; what any other thread writes to stderr goes there as
// before.
#pragma once

namespace board::sip {

// Once per process, before the first SIP stack's thread starts; later calls do nothing.
void routeStackMessagesToTrace();
// On a SIP stack's thread, before libre runs there.
void markStackThread();

}  // namespace board::sip
