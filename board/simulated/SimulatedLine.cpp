// SPDX-License-Identifier: BSD-3-Clause
#include "simulated/SimulatedLine.h"

namespace board::simulated {

SimulatedLine::SimulatedLine(int port, media::MediaEngine& engine, std::function<void()> onRing)
    : port_(port),
      enginePort_(engine, port),
      link_(std::make_shared<farend::FarEndLink>()),
      onHook_(std::make_shared<OnHookLine>(link_, std::move(onRing))) {
  enginePort_.serve(onHook_);
}

line::HookState SimulatedLine::state() const {
  std::lock_guard lock(mutex_);
  if (session_) return line::HookState::OffHook;
  return link_->callerPresent() ? line::HookState::Ringing : line::HookState::OnHook;
}

std::shared_ptr<line::CallSession> SimulatedLine::session() const {
  std::lock_guard lock(mutex_);
  return session_;
}

std::shared_ptr<line::CallSession> SimulatedLine::goOffHook(line::CallOutputs outputs, std::string&) {
  std::lock_guard lock(mutex_);
  session_ = enginePort_.makeSession(link_, std::move(outputs));
  link_->goOffHook();
  enginePort_.serve(session_);
  return session_;
}

bool SimulatedLine::goOnHook() {
  // A ringing analogue line is on hook already: there is nothing to hang up.
  std::lock_guard lock(mutex_);
  if (!session_) return false;
  hangUpLocked();
  return true;
}

void SimulatedLine::callerHungUp() {
  std::lock_guard lock(mutex_);
  if (session_ && link_->view() == farend::LineView::Connected) hangUpLocked();
}

void SimulatedLine::hangUpLocked() {
  // Detaching ends the play and forgets any tone half heard; the line then waits on hook.
  enginePort_.release();
  enginePort_.serve(onHook_);
  session_.reset();
  link_->goOnHook();
}

}  // namespace board::simulated
