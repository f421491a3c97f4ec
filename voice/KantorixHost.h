// SPDX-License-Identifier: BSD-3-Clause
// The window's thread as the voice library's host: while this lives, a component created on the
// thread that made it delivers its events through `post`, which runs them on that thread.
#pragma once

#include <functional>
#include <memory>

class KantorixHost {
 public:
  using Post = std::function<void(std::function<void()>)>;

  explicit KantorixHost(Post post);
  ~KantorixHost();
  KantorixHost(const KantorixHost&) = delete;
  KantorixHost& operator=(const KantorixHost&) = delete;

 private:
  struct Entered;
  std::unique_ptr<Entered> entered_;
};
