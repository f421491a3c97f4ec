// A call's audio on a simulated line: it goes to and from the far end through the line's link.
#pragma once

#include <memory>

#include "line/LineAudio.h"
#include "simulated/FarEndLink.h"

namespace board::simulated {

class SimulatedCallAudio final : public line::LineAudio {
 public:
  explicit SimulatedCallAudio(std::shared_ptr<FarEndLink> link) : link_(std::move(link)) {}

  void send(std::span<const Sample> frame) override { link_->send(frame); }
  bool receive(std::span<Sample> frame) override {
    // Only whole frames: padding a short one with silence would split a tone that arrives late.
    if (link_->incomingAvailable() < frame.size()) return false;
    link_->receive(frame);
    return true;
  }

 private:
  std::shared_ptr<FarEndLink> link_;
};

}  // namespace board::simulated
