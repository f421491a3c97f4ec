// SPDX-License-Identifier: BSD-3-Clause
// Calls from other threads, carried to the media thread and applied at the next frame.
#pragma once

#include <memory>
#include <variant>

#include "media/PlayRequest.h"
#include "media/PortIo.h"

namespace board::media {

struct AttachCommand {
  int port;
  std::shared_ptr<PortIo> io;
};
struct DetachCommand {
  int port;
};
struct PlayCommand {
  int port;
  PlayRequest request;
};
struct StopPlayCommand {
  int port;
};
struct DigitCommand {
  int port;
  int value;
};

using EngineCommand = std::variant<AttachCommand, DetachCommand, PlayCommand, StopPlayCommand, DigitCommand>;

}  // namespace board::media
