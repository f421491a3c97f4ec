// SPDX-License-Identifier: BSD-3-Clause
// The SIP stack's thread: libre's event loop, with its own libre context, on a thread of its own.
// Every libre object of the board's SIP lines is made, used and freed on this thread; other
// threads reach it only through libre's message queue, and this thread never waits for them.
#pragma once

#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

struct mqueue;

namespace board::sip {

class SipStack {
 public:
  using Task = std::function<void()>;

  SipStack() = default;
  ~SipStack();
  SipStack(const SipStack&) = delete;
  SipStack& operator=(const SipStack&) = delete;

  // Before start(): whether the thread takes the calls' RTP in batches where it can (the
  // default), or leaves each socket to libre.
  void receiveRtpInBatches(bool batched) { batchedRtp_ = batched; }
  // Starts the thread and runs `setUp` on it; false with its reason (the thread then ends).
  // `tearDown` runs on the thread once its loop has ended, to free what setUp made.
  bool start(const std::function<bool(std::string& why)>& setUp, Task tearDown, std::string& why);
  // Runs `windDown` on the thread and waits for the thread to end: the loop goes on, serving
  // what windDown set off, until quit() is called there. Harmless when not running.
  void stop(const Task& windDown);
  // On the stack's thread: ends the loop.
  static void quit();

  // From another thread: runs `task` on the stack's thread and waits for it.
  void call(const Task& task);
  // From any thread: runs `task` on the stack's thread later; false when it cannot be queued.
  bool post(Task task);
  bool onStackThread() const { return std::this_thread::get_id() == thread_.get_id(); }

 private:
  void run(const std::function<bool(std::string&)>& setUp, std::promise<std::string>& started);
  static void handleMessage(int id, void* data, void* arg);

  Task tearDown_;
  bool batchedRtp_ = true;
  std::thread thread_;
  struct mqueue* queue_ = nullptr;  // made and freed on the thread; pushed to from any
};

}  // namespace board::sip
