// SPDX-License-Identifier: BSD-3-Clause
// Settings that are read fine but cannot take effect with the others given (a TLS certificate
// with no TLS port, a password with no registrar, a recordings folder with recording off): the
// board starts all the same, and the operator is told at the start, by key, rather than left to
// wonder why nothing changed.
#pragma once

#include <string>
#include <vector>

#include "driver/BoardConfig.h"

namespace board::driver {

// One text for each, naming the key (UTF-8).
std::vector<std::string> settingsWithoutEffect(const BoardConfig& config);

}  // namespace board::driver
