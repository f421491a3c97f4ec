/*
 * Keeps one port's hook state by holding or dropping a call session, and tells the far-end link of
 * each change.
 */
#include "line/SimulatedLine.h"

namespace board::line {

SimulatedLine::SimulatedLine(int port, std::function<void()> onRing)
    : port_(port),
      link_(std::make_shared<FarEndLink>()),
      onHook_(std::make_shared<OnHookLine>(link_, std::move(onRing))) {}

HookState SimulatedLine::state() const {
  // The session decides first, so a caller still present during a call does not read as ringing.
  if (session_) return HookState::OffHook;
  return link_->callerPresent() ? HookState::Ringing : HookState::OnHook;
}

void SimulatedLine::goOffHook(std::shared_ptr<CallSession> session) {
  session_ = std::move(session);
  link_->goOffHook();
}

void SimulatedLine::goOnHook() {
  session_.reset();
  link_->goOnHook();
}

}  // namespace board::line
