// SPDX-License-Identifier: BSD-3-Clause
#include "LibreLoop.h"

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "libre/Libre.h"

namespace ktx::sip_test {
namespace {

enum MessageId : int { kWork = 1, kStop = 2 };

// libre keeps its file handlers in a table indexed by descriptor number, 1024 long unless
// told; hundreds of calls in one process with the board pass that.
constexpr rlim_t kMaxDescriptors = 65536;

int descriptorTableSize() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
    return static_cast<int>(kMaxDescriptors);
  return static_cast<int>(std::clamp<rlim_t>(limit.rlim_cur, 1024, kMaxDescriptors));
}

std::once_flag libreInitOnce;

}  // namespace

LibreLoop::LibreLoop() {
  std::call_once(libreInitOnce, [] {
    if (const int err = libre_init()) throw std::runtime_error("libre_init failed: " + std::to_string(err));
  });
  std::promise<void> started;
  auto ready = started.get_future();
  thread_ = std::thread([this, &started] { run(started); });
  try {
    ready.get();
  } catch (...) {
    thread_.join();
    throw;
  }
}

LibreLoop::~LibreLoop() { stop(); }

void LibreLoop::run(std::promise<void>& started) {
  int err = re_thread_init();
  if (!err) err = fd_setsize(descriptorTableSize());
  if (!err) err = mqueue_alloc(&queue_, &LibreLoop::onMessage, this);
  if (err) {
    mem_deref(queue_);
    queue_ = nullptr;
    re_thread_close();
    started.set_exception(
        std::make_exception_ptr(std::runtime_error("libre thread set-up failed: " + std::to_string(err))));
    return;
  }
  {
    std::lock_guard lock(mutex_);
    accepting_ = true;
  }
  started.set_value();
  re_main(nullptr);
  {
    std::lock_guard lock(mutex_);
    queue_ = static_cast<::mqueue*>(mem_deref(queue_));
  }
  re_thread_close();
}

void LibreLoop::stop(std::function<void()> last) {
  {
    std::lock_guard lock(mutex_);
    if (accepting_) {
      accepting_ = false;
      if (last) {
        auto owned = std::make_unique<std::function<void()>>(std::move(last));
        if (mqueue_push(queue_, kWork, owned.get()) == 0) owned.release();
      }
      // The last message: nothing queued behind it is left unread when the loop ends.
      if (mqueue_push(queue_, kStop, nullptr) != 0) std::fputs("sip caller: cannot stop its libre thread\n", stderr);
    }
  }
  if (thread_.joinable() && !onLoopThread()) thread_.join();
}

bool LibreLoop::post(std::function<void()> work) {
  auto owned = std::make_unique<std::function<void()>>(std::move(work));
  std::lock_guard lock(mutex_);
  if (!accepting_ || mqueue_push(queue_, kWork, owned.get()) != 0) return false;
  owned.release();
  return true;
}

void LibreLoop::onMessage(int id, void* data, void* /*arg*/) {
  if (id == kStop) {
    re_cancel();
    return;
  }
  std::unique_ptr<std::function<void()>> work(static_cast<std::function<void()>*>(data));
  try {
    (*work)();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "sip caller: work on the libre thread failed: %s\n", e.what());
  }
}

}  // namespace ktx::sip_test
