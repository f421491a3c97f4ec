// SPDX-License-Identifier: BSD-3-Clause
// Work a line kind does for the ports a media thread serves, once after each group of them (the
// whole tick, when it serves them all at once): one system call that sends what the group's
// ports queued, say. A line kind hands the engine a factory before it starts; each media thread
// makes its own work from it, on its own thread, and hands its works to every port it serves
// (PortIo::servedBy), so a port reaches its thread's work through them and nothing else. The
// engine never learns what the work does. Media thread only.
#pragma once

#include <memory>
#include <span>
#include <vector>

namespace board::media {

class FrameWork {
 public:
  virtual ~FrameWork() = default;
  virtual void atGroupEnd() = 0;
};

// Null: nothing for this thread to do (the kind's way of sending needs none here).
using FrameWorkFactory = std::unique_ptr<FrameWork> (*)();

// One media thread's works, as its ports find them.
class FrameWorks {
 public:
  explicit FrameWorks(std::span<const FrameWorkFactory> factories) {
    for (const FrameWorkFactory make : factories)
      if (auto work = make()) works_.push_back(std::move(work));
  }
  template <typename Work>
  Work* find() const {
    for (const auto& work : works_)
      if (auto* found = dynamic_cast<Work*>(work.get())) return found;
    return nullptr;
  }
  void atGroupEnd() {
    for (const auto& work : works_) work->atGroupEnd();
  }

 private:
  std::vector<std::unique_ptr<FrameWork>> works_;
};

}  // namespace board::media
