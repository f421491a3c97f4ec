// SPDX-License-Identifier: BSD-3-Clause
// The board's line kinds, as the build lists them (KTX_LINE_KINDS), and the lines the configuration
// asks for.
#pragma once

#include <memory>

#include "driver/BoardConfig.h"
#include "driver/BoardEnvironment.h"
#include "line/LineKindRegistry.h"
#include "line/LineSet.h"

namespace board::driver {

// Every kind the board knows, in the order the configuration's messages name them.
const line::LineKindRegistry& lineKinds();

// The configuration's kind; the configuration reader takes only registered names.
const line::LineKindDescription& lineKindOf(const BoardConfig& config);

std::unique_ptr<line::LineSet> makeLines(const BoardConfig& config, line::LinePorts ports,
                                         const BoardEnvironment& environment);

}  // namespace board::driver
