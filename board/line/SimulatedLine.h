// A simulated analogue line behind one port, seen from the board as an FXO port sees its line:
// on hook (perhaps ringing), or off hook with a call session that the media engine serves.
// Host thread only; what crosses threads goes through the far-end link.
#pragma once

#include <functional>
#include <memory>

#include "line/CallSession.h"
#include "line/FarEndLink.h"
#include "line/OnHookLine.h"

namespace board::line {

enum class HookState { OnHook, Ringing, OffHook };

class SimulatedLine {
 public:
  // onRing runs on the media thread, once per ring burst.
  SimulatedLine(int port, std::function<void()> onRing);

  int port() const { return port_; }
  HookState state() const;
  const std::shared_ptr<CallSession>& session() const { return session_; }
  const std::shared_ptr<FarEndLink>& link() const { return link_; }
  // What the engine serves while the line is on hook.
  const std::shared_ptr<OnHookLine>& onHookIo() const { return onHook_; }

  // Seizes the line, or answers the caller ringing on it.
  void goOffHook(std::shared_ptr<CallSession> session);
  // Hangs up; a call in progress ends for the caller too.
  void goOnHook();

 private:
  int port_;
  std::shared_ptr<FarEndLink> link_;
  std::shared_ptr<OnHookLine> onHook_;
  std::shared_ptr<CallSession> session_;
};

}  // namespace board::line
