// SPDX-License-Identifier: BSD-3-Clause
#include "simulated/SimulatedLineKind.h"

#include "simulated/SimulatedLines.h"

namespace board::simulated {

namespace {

// Describes the simulated kind of line, with a factory that turns the port count, the board's
// ports and the far-end socket into SimulatedLines; the kind's settings are left unnamed because
// nothing reads them.
std::unique_ptr<line::LineSet> makeLines(int portCount, const line::KindSettings&, line::LinePorts ports,
                                         const std::filesystem::path& farEndSocket) {
  return std::make_unique<SimulatedLines>(portCount, std::move(ports), farEndSocket);
}

}  // namespace

line::LineKindDescription describeSimulatedLines() {
  return {.name = kSimulatedKindName, .displayName = "simuladas", .makeLines = makeLines};
}

}  // namespace board::simulated
