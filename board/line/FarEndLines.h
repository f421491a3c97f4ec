// What the far-end server may do to the board's lines. Callable from any thread.
#pragma once

#include "line/FarEndLink.h"

namespace board::line {

class FarEndLines {
 public:
  virtual ~FarEndLines() = default;
  virtual int portCount() const = 0;
  // Ports 1..portCount(); null otherwise.
  virtual FarEndLink* link(int port) = 0;
  // The caller hung up: the line goes idle, any play stops, the recording is closed.
  virtual void farEndHungUp(int port) = 0;
};

}  // namespace board::line
