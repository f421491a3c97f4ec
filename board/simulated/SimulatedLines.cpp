// SPDX-License-Identifier: BSD-3-Clause
#include "simulated/SimulatedLines.h"

namespace board::simulated {

SimulatedLines::SimulatedLines(int portCount, line::LinePorts ports, std::filesystem::path farEndSocket)
    : farEndSocket_(std::move(farEndSocket)), warn_(ports.warn) {
  lines_.reserve(static_cast<std::size_t>(portCount));
  for (int p = 1; p <= portCount; ++p)
    lines_.push_back(std::make_unique<SimulatedLine>(p, ports.engine, [ring = ports.ringDetected, p] { ring(p); }));
}

SimulatedLines::~SimulatedLines() { stop(); }

bool SimulatedLines::start(std::string& why) {
  if (farEndSocket_.empty() || farEnd_) return true;
  auto server = std::make_unique<farend::FarEndServer>(*this, farEndSocket_);
  std::string problem;
  if (server->start(problem)) {
    farEnd_ = std::move(server);
    return true;
  }
  // Without the socket the lines still work from the board's side; only a second board on the
  // same socket is an error, so that two programs never share the lines' callers.
  if (server->anotherBoardAnswers()) {
    why = "as linhas simuladas não podem receber chamadas: " + problem;
    return false;
  }
  if (warn_) warn_("as linhas simuladas não vão receber chamadas de fora: " + problem);
  return true;
}

void SimulatedLines::stop() {
  farEnd_.reset();  // joins the server's thread first, so no caller acts on a line going down
  for (auto& l : lines_) l->goOnHook();
}

std::shared_ptr<farend::FarEndLink> SimulatedLines::link(int port) {
  if (port < 1 || port > portCount()) return nullptr;
  return lines_[static_cast<std::size_t>(port - 1)]->link();
}

void SimulatedLines::farEndHungUp(int port) {
  if (port >= 1 && port <= portCount()) lines_[static_cast<std::size_t>(port - 1)]->callerHungUp();
}

}  // namespace board::simulated
