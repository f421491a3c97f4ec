// SPDX-License-Identifier: BSD-3-Clause
#include "farend/FarEndNotice.h"

namespace board::farend {

// Wraps another set of lines and runs a far-end server beside it, with itself as the server's
// FarEndLines: one with no links, only a reason. start() brings the lines up first and fails only
// if they do; stop() ends the server before the lines.
FarEndNotice::FarEndNotice(std::unique_ptr<line::LineSet> lines, std::filesystem::path farEndSocket, std::string reason,
                           std::function<void(const std::string&)> warn)
    : lines_(std::move(lines)),
      farEndSocket_(std::move(farEndSocket)),
      reason_(std::move(reason)),
      warn_(std::move(warn)) {}

FarEndNotice::~FarEndNotice() { stop(); }

bool FarEndNotice::start(std::string& why) {
  if (!lines_->start(why)) return false;
  if (farEndSocket_.empty() || farEnd_) return true;
  FarEndLines& lines = *this;
  auto server = std::make_unique<FarEndServer>(lines, farEndSocket_);
  // Only a courtesy to the telephone tool: the lines work without it.
  if (std::string problem; !server->start(problem)) {
    // The failed server is discarded and farEnd_ stays null, so a later start() tries again.
    if (warn_) warn_("o soquete das linhas simuladas não foi aberto: " + problem);
    return true;
  }
  farEnd_ = std::move(server);
  return true;
}

void FarEndNotice::stop() {
  farEnd_.reset();
  lines_->stop();
}

}  // namespace board::farend
