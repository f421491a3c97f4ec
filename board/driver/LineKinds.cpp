#include "driver/LineKinds.h"

#include "simulated/SimulatedLines.h"
#include "sip/MakeSipLines.h"

namespace board::driver {

std::unique_ptr<line::LineSet> makeLines(const BoardConfig& config, line::LinePorts ports,
                                         const BoardEnvironment& environment) {
  switch (config.lineKind) {
    case LineKind::Sip:
      return sip::makeSipLines(config.portCount, config.sip, std::move(ports));
    case LineKind::Simulated:
      break;
  }
  return std::make_unique<simulated::SimulatedLines>(config.portCount, std::move(ports), environment.farEndSocket);
}

}  // namespace board::driver
