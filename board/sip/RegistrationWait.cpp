// SPDX-License-Identifier: BSD-3-Clause
#include "sip/RegistrationWait.h"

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
  changed_.wait_for(lock, limit, [&] { return failure_ || waiting_.empty(); });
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
