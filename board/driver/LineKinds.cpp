// SPDX-License-Identifier: BSD-3-Clause
#include "driver/LineKinds.h"

#include <arpa/inet.h>

#include <algorithm>
#include <iterator>

#include "simulated/FarEndNotice.h"
#include "simulated/SimulatedLines.h"
#include "sip/MakeSipLines.h"

namespace board::driver {

namespace {

// Where a user on the same computer calls the board: listening on every address, loopback is one.
std::string localHost(const std::string& address) {
  unsigned char raw[sizeof(in6_addr)] = {};
  const bool v4 = inet_pton(AF_INET, address.c_str(), raw) == 1;
  if ((v4 || inet_pton(AF_INET6, address.c_str(), raw) == 1) &&
      std::all_of(std::begin(raw), std::end(raw), [](unsigned char b) { return b == 0; }))
    return "127.0.0.1";
  return v4 ? address : "[" + address + "]";
}

}  // namespace

std::unique_ptr<line::LineSet> makeLines(const BoardConfig& config, line::LinePorts ports,
                                         const BoardEnvironment& environment) {
  switch (config.lineKind) {
    case LineKind::Sip: {
      const auto& s = config.sip;
      const std::string host = localHost(s.address);
      auto warn = ports.warn;
      return std::make_unique<simulated::FarEndNotice>(
          sip::makeSipLines(config.portCount, s, std::move(ports)), environment.farEndSocket,
          "são linhas SIP; ligue para elas por SIP, como sip:" + s.userFor(1) + "@" + host + ":" +
              std::to_string(s.port),
          std::move(warn));
    }
    case LineKind::Simulated:
      break;
  }
  return std::make_unique<simulated::SimulatedLines>(config.portCount, std::move(ports), environment.farEndSocket);
}

}  // namespace board::driver
