// SPDX-License-Identifier: BSD-3-Clause
// "Inicia Kantorix" with registration waits a bounded time for each port's first answer from
// the registrar: a refusal, or no answer in time, fails the start with what happened. Answers
// come on the SIP thread, the wait is the host's.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace board::sip {

class RegistrationWait {
 public:
  static constexpr int kFirstAnswer_ms = 4000;
  // How long a start waits: kFirstAnswer_ms unless a test set a shorter time (any thread).
  static std::chrono::milliseconds firstAnswerLimit();
  static void setFirstAnswerLimit(std::chrono::milliseconds limit);

  explicit RegistrationWait(std::string registrar) : registrar_(std::move(registrar)) {}

  // Before the registrations start.
  void expect(const std::string& user);
  // SIP thread: the first answer for `user`; a failure says what the registrar said.
  void answered(const std::string& user, std::optional<std::string> failure);
  // Host thread: true once every one registered; false, with why, at the first failure or once
  // `limit` passed with answers missing.
  bool wait(std::chrono::milliseconds limit, std::string& why);

 private:
  const std::string registrar_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::set<std::string> waiting_;
  std::optional<std::string> failure_;
};

}  // namespace board::sip
