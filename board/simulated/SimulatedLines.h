// SPDX-License-Identifier: BSD-3-Clause
// The simulated lines of a started board and the far-end server through which callers' telephones
// reach them. The server's thread uses the lines only through FarEndLines.
#pragma once

#include <filesystem>
#include <memory>
#include <vector>

#include "farend/FarEndLines.h"
#include "farend/FarEndServer.h"
#include "line/LineSet.h"
#include "simulated/SimulatedLine.h"

namespace board::simulated {

class SimulatedLines final : public line::LineSet, public farend::FarEndLines {
 public:
  // farEndSocket empty: no far end, the lines work from the board's side only.
  SimulatedLines(int portCount, line::LinePorts ports, std::filesystem::path farEndSocket);
  ~SimulatedLines() override;

  bool start(std::string& why) override;
  void stop() override;
  int portCount() const override { return static_cast<int>(lines_.size()); }
  line::Line& line(int port) override { return *lines_[static_cast<std::size_t>(port - 1)]; }

  std::shared_ptr<farend::FarEndLink> link(int port) override;
  void farEndHungUp(int port) override;

 private:
  std::vector<std::unique_ptr<SimulatedLine>> lines_;
  std::filesystem::path farEndSocket_;
  std::function<void(const std::string&)> warn_;
  std::unique_ptr<farend::FarEndServer> farEnd_;
};

}  // namespace board::simulated
