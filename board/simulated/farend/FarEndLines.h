// SPDX-License-Identifier: BSD-3-Clause
// What the far-end server may do to the board's lines. Callable from any thread.
#pragma once

#include <memory>
#include <string>

#include "farend/FarEndLink.h"

namespace board::farend {

class FarEndLines {
 public:
  virtual ~FarEndLines() = default;
  virtual int portCount() const = 0;
  // Ports 1..portCount(); null otherwise. Shared, so that it outlives a board that restarts.
  virtual std::shared_ptr<FarEndLink> link(int port) = 0;
  // The caller hung up: a call in progress ends (the line goes idle, any play stops, the
  // recording is closed); a line the board seized without a caller stays as it is.
  virtual void farEndHungUp(int port) = 0;
  // Why no line at all can be reached through the far end (the board's lines are of another
  // kind); empty when they can.
  virtual std::string noLinesReason() const { return {}; }
};

}  // namespace board::farend
