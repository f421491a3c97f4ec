// SPDX-License-Identifier: BSD-3-Clause
#include "sip/signalling/SipStack.h"

#include <pthread.h>

#include <chrono>
#include <mutex>

#include "audioio/OpenFileLimit.h"
#include "sip/Libre.h"
#include "sip/media/RtpReceiver.h"
#include "sip/signalling/StackMessages.h"
#include "system/SystemErrors.h"
#include "trace/BoardTrace.h"

namespace board::sip {

namespace {

enum Message { kRunTask = 1, kQuit = 2 };

}  // namespace

// libre's own codes beyond the C library's.
std::string errnoText(int err) { return err == EAUTH ? "falha de autenticação" : system::systemErrorText(err); }

SipStack::~SipStack() { stop({}); }

bool SipStack::start(const std::function<bool(std::string& why)>& setUp, Task tearDown, std::string& why) {
  tearDown_ = std::move(tearDown);
  static std::once_flag once;
  static int initError = 0;
  std::call_once(once, [] { initError = libre_init(); });
  routeStackMessagesToTrace();
  if (initError) {
    why = "a pilha SIP não iniciou: " + errnoText(initError);
    return false;
  }
  std::promise<std::string> started;
  auto result = started.get_future();
  thread_ = std::thread([this, &setUp, &started] { run(setUp, started); });
  why = result.get();
  if (why.empty()) return true;
  thread_.join();
  return false;
}

void SipStack::run(const std::function<bool(std::string&)>& setUp, std::promise<std::string>& started) {
  pthread_setname_np(pthread_self(), "ktx-sip");
  markStackThread();
  re_thread_init();
  std::string why;
  // Before anything is watched: libre's loop must be able to watch every socket the process may open.
  int err = fd_setsize(static_cast<int>(audioio::raiseOpenFileLimit()));
  if (!err) err = mqueue_alloc(&queue_, handleMessage, this);
  std::unique_ptr<RtpReceiver> receiver;
  if (!err && batchedRtp_) {
    std::string notBatched;
    receiver = RtpReceiver::open(notBatched);
    if (!receiver) trace::info("RTP recebido um pacote por vez: " + notBatched);
    RtpReceiver::setOnThisThread(receiver.get());
  }
  if (err)
    why = "a pilha SIP não iniciou: " + errnoText(err);
  else if (!setUp(why) && why.empty())
    why = "a pilha SIP não iniciou";
  if (!why.empty()) {
    if (tearDown_) tearDown_();
    RtpReceiver::setOnThisThread(nullptr);
    receiver.reset();
    queue_ = static_cast<struct mqueue*>(mem_deref(queue_));
    re_thread_close();
    started.set_value(why);
    return;
  }
  started.set_value({});
  re_main(nullptr);
  if (tearDown_) tearDown_();
  // The calls are gone with their watches: the batches end before libre's loop does.
  RtpReceiver::setOnThisThread(nullptr);
  receiver.reset();
  queue_ = static_cast<struct mqueue*>(mem_deref(queue_));
  re_thread_close();
}

void SipStack::handleMessage(int id, void* data, void*) {
  auto* task = static_cast<Task*>(data);
  if (task && *task) (*task)();
  delete task;
  (void)id;
}

void SipStack::quit() { re_cancel(); }

bool SipStack::post(Task task) {
  if (!queue_) return false;
  auto* message = new Task(std::move(task));
  if (mqueue_push(queue_, kRunTask, message) == 0) return true;
  delete message;
  return false;
}

void SipStack::call(const Task& task) {
  if (onStackThread()) {
    task();
    return;
  }
  std::promise<void> done;
  auto finished = done.get_future();
  if (post([&] {
        task();
        done.set_value();
      }))
    finished.wait();
}

void SipStack::stop(const Task& windDown) {
  if (!thread_.joinable()) return;
  auto* message = new Task(windDown ? windDown : Task([] { quit(); }));
  // Only a full pipe refuses a message, and the loop is emptying it.
  while (mqueue_push(queue_, kQuit, message) != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  thread_.join();
}

}  // namespace board::sip
