// SPDX-License-Identifier: BSD-3-Clause
// What the board works around rather than fails on, told where the operator can see it:
// standard error. Below every part of the board that may need to say so. Any thread.
#pragma once

#include <string_view>

namespace board::trace {

// One line, "kantorix4: <text>" (UTF-8).
void warnOperator(std::string_view text);

}  // namespace board::trace
