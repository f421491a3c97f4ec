// SPDX-License-Identifier: BSD-3-Clause
// Simulated lines as a line kind: "linha = simulada", no section of their own.
#pragma once

#include "line/LineKindRegistry.h"

namespace board::simulated {

inline constexpr char kSimulatedKindName[] = "simulada";

line::LineKindDescription describeSimulatedLines();

}  // namespace board::simulated
