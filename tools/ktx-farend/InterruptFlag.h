// SPDX-License-Identifier: BSD-3-Clause
// Ctrl-C (and SIGTERM) as a flag the loops look at, so that a call is hung up and a
// recording closed properly instead of the process dying half-way.
#pragma once

namespace ktx_farend_tool {

void catchInterrupts();
bool interrupted();
// Tests raise and clear it by hand.
void setInterrupted(bool value);

}  // namespace ktx_farend_tool
