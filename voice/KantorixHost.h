// SPDX-License-Identifier: BSD-3-Clause
// The window's thread as the voice library's host: while this lives, a component created on the
// thread that made it delivers its events through `post`, which runs them on that thread, and
// runs the thread's own events through `runEvents` while a call of the component waits.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

class KantorixHost {
 public:
  using Post = std::function<void(std::function<void()>)>;
  // Runs the thread's events but the user's input for about the time given; false once the
  // program is quitting.
  using RunEvents = std::function<bool(std::chrono::milliseconds)>;

  explicit KantorixHost(Post post, RunEvents runEvents = {});
  ~KantorixHost();
  KantorixHost(const KantorixHost&) = delete;
  KantorixHost& operator=(const KantorixHost&) = delete;

 private:
  struct Entered;
  std::unique_ptr<Entered> entered_;
};
