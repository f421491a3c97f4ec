// SPDX-License-Identifier: BSD-3-Clause
// How many media threads a board runs, from its configuration.
#pragma once

#include "driver/BoardConfig.h"

namespace board::driver {

// As configured, or one per media::kPortsPerMediaThread ports within the usable CPUs; never
// more than the board has ports.
int mediaThreadsOf(const BoardConfig& config);

}  // namespace board::driver
