#include "line/SimulatedLine.h"

namespace board::line {

void SimulatedLine::goOffHook(std::shared_ptr<CallSession> session) {
  session_ = std::move(session);
  state_ = HookState::OffHook;
}

void SimulatedLine::goOnHook() {
  session_.reset();
  state_ = HookState::OnHook;
}

void SimulatedLine::startRinging() {
  if (state_ == HookState::OnHook) state_ = HookState::Ringing;
}

void SimulatedLine::stopRinging() {
  if (state_ == HookState::Ringing) state_ = HookState::OnHook;
}

}  // namespace board::line
