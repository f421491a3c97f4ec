// A simulated analogue line behind one port, seen from the board as an FXO port sees its line:
// on hook, ringing, or off hook with a call session that the media engine serves.
#pragma once

#include <memory>

#include "line/CallSession.h"

namespace board::line {

enum class HookState { OnHook, Ringing, OffHook };

class SimulatedLine {
 public:
  explicit SimulatedLine(int port) : port_(port) {}

  int port() const { return port_; }
  HookState state() const { return state_; }
  const std::shared_ptr<CallSession>& session() const { return session_; }

  // Seizes the line (or answers a ringing one) with the session that will carry its audio.
  void goOffHook(std::shared_ptr<CallSession> session);
  // Hangs up; the session is released here, the engine releases its own hold.
  void goOnHook();
  void startRinging();
  void stopRinging();

 private:
  int port_;
  HookState state_ = HookState::OnHook;
  std::shared_ptr<CallSession> session_;
};

}  // namespace board::line
