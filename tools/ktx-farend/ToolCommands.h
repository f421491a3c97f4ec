// SPDX-License-Identifier: BSD-3-Clause
// What each ktx-farend command does, once its arguments are known good.
#pragma once

#include <ostream>

#include "FarEndArguments.h"

namespace ktx_farend_tool {

inline constexpr int kExitDone = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;
inline constexpr std::chrono::milliseconds kDefaultCallHold{3000};
// chamar --esperar-fala hangs up this long after the board's last word: longer than the pauses
// between a value's words, or the 500 ms a play may end with.
inline constexpr std::chrono::milliseconds kQuietAfterSpeech{1500};

// Progress goes to `out`, the reason for a failure to `err`, in Portuguese.
int runFarEndRequest(const FarEndRequest& request, std::ostream& out, std::ostream& err);

}  // namespace ktx_farend_tool
