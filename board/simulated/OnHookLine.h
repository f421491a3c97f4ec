// SPDX-License-Identifier: BSD-3-Clause
// An on-hook line as the media engine serves it: nothing it is sent reaches the line, what the
// caller sends is dropped (nobody hears it yet), and each ring burst raises one ring event.
#pragma once

#include <functional>
#include <memory>

#include "farend/FarEndLink.h"
#include "media/PortIo.h"
#include "simulated/RingDetector.h"

namespace board::simulated {

class OnHookLine final : public media::PortIo {
 public:
  OnHookLine(std::shared_ptr<farend::FarEndLink> link, std::function<void()> onRing)
      : link_(std::move(link)), onRing_(std::move(onRing)) {}

  void sendFrame(std::span<const Sample>) override {
    if (rings_.frame(link_->ringSignal()) && onRing_) onRing_();
  }
  bool receiveFrame(std::span<Sample> frame) override {
    while (link_->takeFromCaller(frame) > 0) {
    }
    return false;
  }

 private:
  std::shared_ptr<farend::FarEndLink> link_;
  std::function<void()> onRing_;
  RingDetector rings_;  // media thread only
};

}  // namespace board::simulated
