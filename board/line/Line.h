// SPDX-License-Identifier: BSD-3-Clause
// One port's telephone line as the driver sees it, whatever its kind (simulated, SIP). The driver
// calls it from the host's thread; a line may also change on its own thread (the caller hangs
// up), so every member is safe across threads.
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
