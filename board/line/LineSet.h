// SPDX-License-Identifier: BSD-3-Clause
// Every port's line of one kind, with whatever serves them (a local socket, a SIP stack). The
// driver makes one at each start and knows the lines only through this and Line.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "line/Line.h"
#include "media/MediaEngine.h"

namespace board::line {

// What the driver lends the lines of a started board; both outlive the line set.
struct LinePorts {
  media::MediaEngine& engine;  // port n is the engine's port n - 1
  // A ring of the port's line; called on the port's media thread.
  std::function<void(int port)> ringDetected;
  // What the lines work around rather than fail on, for the operator to see (UTF-8); any thread
  // but the media thread.
  std::function<void(const std::string& text)> warn;
};

class LineSet {
 public:
  virtual ~LineSet() = default;
  // Opens what the lines need; false with the reason, leaving nothing open.
  virtual bool start(std::string& why) = 0;
  // Refuses new calls and hangs up every line. Harmless when not started.
  virtual void stop() = 0;
  virtual int portCount() const = 0;
  // Ports 1..portCount().
  virtual Line& line(int port) = 0;
};

}  // namespace board::line
