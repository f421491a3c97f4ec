// SPDX-License-Identifier: BSD-3-Clause
// The one place that knows every line kind: it makes the lines the configuration asks for.
#pragma once

#include <memory>

#include "driver/BoardConfig.h"
#include "driver/BoardEnvironment.h"
#include "line/LineSet.h"

namespace board::driver {

std::unique_ptr<line::LineSet> makeLines(const BoardConfig& config, line::LinePorts ports,
                                         const BoardEnvironment& environment);

}  // namespace board::driver
