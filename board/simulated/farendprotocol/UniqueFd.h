// SPDX-License-Identifier: BSD-3-Clause
// The far end's sockets are owned as every descriptor of the board is.
#pragma once

#include "system/UniqueFd.h"

namespace board::farend {

using system::UniqueFd;

}  // namespace board::farend
