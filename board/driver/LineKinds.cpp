// SPDX-License-Identifier: BSD-3-Clause
#include "driver/LineKinds.h"

#include "simulated/FarEndNotice.h"
#include "simulated/SimulatedLines.h"
#include "sip/MakeSipLines.h"

namespace board::driver {

std::unique_ptr<line::LineSet> makeLines(const BoardConfig& config, line::LinePorts ports,
                                         const BoardEnvironment& environment) {
  switch (config.lineKind) {
    case LineKind::Sip: {
      const auto& s = config.sip;
      const std::string host = s.address.find(':') == std::string::npos ? s.address : "[" + s.address + "]";
      auto warn = ports.warn;
      return std::make_unique<simulated::FarEndNotice>(
          sip::makeSipLines(config.portCount, s, std::move(ports)), environment.farEndSocket,
          "são linhas SIP; ligue para elas por SIP, como sip:" + s.userFor(1) + "@" + host + ":" + std::to_string(s.port),
          std::move(warn));
    }
    case LineKind::Simulated:
      break;
  }
  return std::make_unique<simulated::SimulatedLines>(config.portCount, std::move(ports), environment.farEndSocket);
}

}  // namespace board::driver
