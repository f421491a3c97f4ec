// SPDX-License-Identifier: BSD-3-Clause
// One libre event-loop thread. Every libre object of a caller is made, used and freed on it;
// other threads hand it work through libre's mqueue and wait for the answer, bounded by a
// timeout, so a stuck loop fails a test instead of hanging it.
#pragma once

#include <chrono>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <type_traits>

struct mqueue;

namespace ktx::sip_test {

class LibreLoop {
 public:
  LibreLoop();
  ~LibreLoop();
  LibreLoop(const LibreLoop&) = delete;
  LibreLoop& operator=(const LibreLoop&) = delete;

  // Ends the loop after the work already queued and then last. Later posts are refused.
  void stop(std::function<void()> last = {});

  // Queues work for the loop thread; false when the loop no longer takes work.
  bool post(std::function<void()> work);

  // Runs work on the loop thread and returns its result or rethrows its exception. Work
  // must own what it uses: after a timeout it may still run.
  template <class Work>
  auto invoke(Work work, std::chrono::milliseconds timeout) -> std::invoke_result_t<Work&>;

  bool onLoopThread() const { return std::this_thread::get_id() == thread_.get_id(); }

 private:
  static void onMessage(int id, void* data, void* arg);
  void run(std::promise<void>& started);

  std::mutex mutex_;  // guards pushes against the queue going away
  ::mqueue* queue_ = nullptr;
  bool accepting_ = false;
  std::thread thread_;
};

template <class Work>
auto LibreLoop::invoke(Work work, std::chrono::milliseconds timeout) -> std::invoke_result_t<Work&> {
  using Result = std::invoke_result_t<Work&>;
  if (onLoopThread()) throw std::logic_error("invoke from the loop's own thread would deadlock");
  auto promise = std::make_shared<std::promise<Result>>();
  auto future = promise->get_future();
  const bool queued = post([promise, work = std::move(work)]() mutable {
    try {
      if constexpr (std::is_void_v<Result>) {
        work();
        promise->set_value();
      } else {
        promise->set_value(work());
      }
    } catch (...) {
      promise->set_exception(std::current_exception());
    }
  });
  if (!queued) throw std::runtime_error("the SIP caller took no more work (stopped, or its queue is full)");
  if (future.wait_for(timeout) != std::future_status::ready) {
    throw std::runtime_error("the SIP caller's thread did not answer in time");
  }
  return future.get();
}

}  // namespace ktx::sip_test
