// SPDX-License-Identifier: BSD-3-Clause
#include "sip/registration/RegistrationWait.h"

#include <atomic>

namespace board::sip {

namespace {
std::atomic<std::chrono::milliseconds::rep> firstAnswerLimit_ms{RegistrationWait::kFirstAnswer_ms};
}  // namespace

std::chrono::milliseconds RegistrationWait::firstAnswerLimit() {
  return std::chrono::milliseconds(firstAnswerLimit_ms.load());
}

void RegistrationWait::setFirstAnswerLimit(std::chrono::milliseconds limit) {
  firstAnswerLimit_ms.store(limit.count());
}

thread_local RegistrationWait::WhileWaiting* RegistrationWait::innermostWait = nullptr;

RegistrationWait::WhileWaiting::WhileWaiting(std::function<bool()> events)
    : events_(std::move(events)), previous_(innermostWait) {
  innermostWait = this;
}

RegistrationWait::WhileWaiting::~WhileWaiting() { innermostWait = previous_; }

void RegistrationWait::expect(const std::string& user) {
  std::lock_guard lock(mutex_);
  waiting_.insert(user);
}

void RegistrationWait::answered(const std::string& user, std::optional<std::string> failure) {
  std::lock_guard lock(mutex_);
  if (!waiting_.erase(user)) return;
  if (failure && !failure_) failure_ = std::move(failure);
  changed_.notify_all();
}

bool RegistrationWait::wait(std::chrono::milliseconds limit, std::string& why) {
  std::unique_lock lock(mutex_);
  const auto answered = [&] { return failure_ || waiting_.empty(); };
  if (!innermostWait) {
    changed_.wait_for(lock, limit, answered);
  } else {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!answered() && std::chrono::steady_clock::now() < until) {
      lock.unlock();
      const bool goOn = innermostWait->events_();
      lock.lock();
      if (!goOn && !answered()) {
        interrupted_ = true;
        why = "a partida foi interrompida enquanto esperava o registrador " + registrar_ + ": o programa está fechando";
        return false;
      }
      // Events that returned at once do not make this a busy loop.
      changed_.wait_for(lock, std::chrono::milliseconds(1), answered);
    }
  }
  if (failure_) {
    why = *failure_;
    return false;
  }
  if (waiting_.empty()) return true;
  why = "o registrador " + registrar_ + " não respondeu em " + std::to_string(limit.count() / 1000) +
        " s ao registro de " + *waiting_.begin();
  if (waiting_.size() > 1) why += " (nem ao de mais " + std::to_string(waiting_.size() - 1) + " portas)";
  return false;
}

}  // namespace board::sip
