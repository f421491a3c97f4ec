// SPDX-License-Identifier: BSD-3-Clause
// "Inicia Kantorix" with registration waits a bounded time for each port's first answer from
// the registrar: a refusal, or no answer in time, fails the start with what happened. Answers
// come on the SIP thread, the wait is the host's: a host whose thread runs a window lets its
// own events run meanwhile (WhileWaiting), so the window neither freezes nor misses a signal
// to quit, which ends the wait at once.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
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

  // While one lives, a wait on its thread runs `events` every kEventSlice_ms or so (they run
  // the host's own events for about that long); `events` returning false ends the wait, as the
  // host is quitting.
  class WhileWaiting {
   public:
    explicit WhileWaiting(std::function<bool()> events);
    ~WhileWaiting();
    WhileWaiting(const WhileWaiting&) = delete;
    WhileWaiting& operator=(const WhileWaiting&) = delete;

   private:
    friend class RegistrationWait;
    std::function<bool()> events_;
    WhileWaiting* previous_;
  };
  static constexpr int kEventSlice_ms = 20;

  explicit RegistrationWait(std::string registrar) : registrar_(std::move(registrar)) {}

  // Before the registrations start.
  void expect(const std::string& user);
  // SIP thread: the first answer for `user`; a failure says what the registrar said.
  void answered(const std::string& user, std::optional<std::string> failure);
  // Host thread: true once every one registered; false, with why, at the first failure, once
  // `limit` passed with answers missing, or when the host's events said it is quitting.
  bool wait(std::chrono::milliseconds limit, std::string& why);
  bool interrupted() const { return interrupted_; }

 private:
  const std::string registrar_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::set<std::string> waiting_;
  std::optional<std::string> failure_;
  bool interrupted_ = false;  // the host's thread only
  static thread_local WhileWaiting* innermostWait;
};

}  // namespace board::sip
