// SPDX-License-Identifier: BSD-3-Clause
// Lines of another kind, with the far-end socket still there to tell a telephone tool that
// reaches for simulated lines where to call instead.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "farend/FarEndLines.h"
#include "farend/FarEndServer.h"
#include "line/LineSet.h"

namespace board::farend {

class FarEndNotice final : public line::LineSet, private FarEndLines {
 public:
  // `reason`: what every far-end command is answered with.
  FarEndNotice(std::unique_ptr<line::LineSet> lines, std::filesystem::path farEndSocket, std::string reason,
               std::function<void(const std::string&)> warn);
  ~FarEndNotice() override;

  bool start(std::string& why) override;
  void stop() override;
  int portCount() const override { return lines_->portCount(); }
  line::Line& line(int port) override { return lines_->line(port); }

 private:
  std::shared_ptr<farend::FarEndLink> link(int) override { return nullptr; }
  void farEndHungUp(int) override {}
  std::string noLinesReason() const override { return reason_; }

  std::unique_ptr<line::LineSet> lines_;
  std::filesystem::path farEndSocket_;
  std::string reason_;
  std::function<void(const std::string&)> warn_;
  std::unique_ptr<FarEndServer> farEnd_;
};

}  // namespace board::farend
