// SPDX-License-Identifier: BSD-3-Clause
#include "driver/LineKinds.h"

#include <stdexcept>

#include "driver/LineKindTable.h"
#include "farend/FarEndNotice.h"

namespace board::driver {

const line::LineKindRegistry& lineKinds() {
  static const line::LineKindRegistry registry = [] {
    line::LineKindRegistry kinds;
    for (auto describe : kBuiltInKinds) kinds.add(describe());
    return kinds;
  }();
  return registry;
}

const line::LineKindDescription& lineKindOf(const BoardConfig& config) {
  const auto* kind = lineKinds().find(config.lineKind);
  if (!kind) throw std::logic_error("linha '" + config.lineKind + "' não registrada");
  return *kind;
}

std::unique_ptr<line::LineSet> makeLines(const BoardConfig& config, line::LinePorts ports,
                                         const BoardEnvironment& environment) {
  const auto& kind = lineKindOf(config);
  const line::KindSettings settings = config.lineSettings.read(kind);
  if (!kind.farEndNotice) return kind.makeLines(config.portCount, settings, std::move(ports), environment.farEndSocket);
  auto warn = ports.warn;
  return std::make_unique<farend::FarEndNotice>(
      kind.makeLines(config.portCount, settings, std::move(ports), environment.farEndSocket), environment.farEndSocket,
      kind.farEndNotice(settings), std::move(warn));
}

}  // namespace board::driver
