// SPDX-License-Identifier: BSD-3-Clause
// A board with a few real far-end links, noting which ports the caller hung up.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "farend/FarEndLines.h"

namespace board::farend::testing {

// Holds one real link per port, numbered from 1, and records hang-ups under a lock, so a test can
// read them while another thread reports one.
class FakeFarEndLines : public farend::FarEndLines {
 public:
  explicit FakeFarEndLines(int ports) {
    for (int i = 0; i < ports; ++i) links_.push_back(std::make_shared<farend::FarEndLink>());
  }

  int portCount() const override { return static_cast<int>(links_.size()); }
  std::shared_ptr<farend::FarEndLink> link(int port) override {
    if (port < 1 || port > portCount()) return nullptr;
    return links_[static_cast<std::size_t>(port - 1)];
  }
  void farEndHungUp(int port) override {
    std::lock_guard lock(mutex_);
    hungUp_.push_back(port);
  }

  std::vector<int> hungUp() const {
    std::lock_guard lock(mutex_);
    return hungUp_;
  }
  // The port must be from 1 to portCount(), since link() answers null for others.
  farend::FarEndLink& at(int port) { return *link(port); }

 private:
  // Filled in the constructor and not resized afterwards, so it is read without mutex_, which
  // guards hungUp_ alone.
  std::vector<std::shared_ptr<farend::FarEndLink>> links_;
  mutable std::mutex mutex_;
  std::vector<int> hungUp_;
};

}  // namespace board::farend::testing
