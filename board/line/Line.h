// SPDX-License-Identifier: BSD-3-Clause
// One port's telephone line as the driver sees it, whatever its kind (simulated, SIP). The driver
// calls it from the host's thread; a line may also change on its own thread (the caller hangs
// up), so every member is safe across threads.
//
// A call's life, as every kind tells it:
// - A ring: on hook, the kind serves the port a media::PortIo that calls LinePorts::ringDetected(port)
//   on the port's media thread once per ring burst, while state() says Ringing. A line that
//   carries a ring signal (the simulated line's far end) rings from that signal; a call that rings
//   without one (a SIP INVITE) is served a line::RingingPort, at the analogue cadence.
// - Answering: the driver calls goOffHook; the kind answers its call and returns the session the
//   engine then serves the call's audio through.
// - The end: goOnHook from the driver, or the far end hanging up on the kind's own thread; either
//   way state() turns OnHook and the kind stops the engine serving the session.
#pragma once

#include <memory>
#include <string>

#include "line/CallSession.h"

namespace board::line {

enum class HookState { OnHook, Ringing, OffHook };

class Line {
 public:
  virtual ~Line() = default;

  virtual HookState state() const = 0;
  // The call in progress; null on hook.
  virtual std::shared_ptr<CallSession> session() const = 0;
  // Answers the call ringing or, where the kind allows it, seizes the idle line; the engine then
  // serves the call's audio through the session returned. Null, with the reason, when it can't.
  virtual std::shared_ptr<CallSession> goOffHook(CallOutputs outputs, std::string& why) = 0;
  // Hangs up: a call in progress ends for the caller too, and the engine stops serving it; a
  // call ringing is refused where the kind can refuse it. False when there was nothing to end.
  virtual bool goOnHook() = 0;
};

}  // namespace board::line
