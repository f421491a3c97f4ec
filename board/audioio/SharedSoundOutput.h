// SPDX-License-Identifier: BSD-3-Clause
// The sound output as several media threads see it: the port listened to may move to a port of
// another thread while the last one still writes, and the device's queue takes one writer at a
// time. Whoever finds it taken drops that frame, as a full queue would, rather than wait.
#pragma once

#include <atomic>
#include <memory>

#include "audioio/SoundOutput.h"

namespace board::audioio {

class SharedSoundOutput final : public SoundOutput {
 public:
  explicit SharedSoundOutput(std::shared_ptr<SoundOutput> device) : device_(std::move(device)) {}

  void write(std::span<const Sample> samples) override {
    if (writing_.test_and_set(std::memory_order_acquire)) return;
    device_->write(samples);
    writing_.clear(std::memory_order_release);
  }
  std::string description() const override { return device_->description(); }

 private:
  std::shared_ptr<SoundOutput> device_;
  std::atomic_flag writing_;
};

}  // namespace board::audioio
