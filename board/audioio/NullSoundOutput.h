// SPDX-License-Identifier: BSD-3-Clause
// The sound output of a machine without a sound device: takes everything, plays nothing.
#pragma once

#include <atomic>
#include <cstdint>

#include "audioio/SoundOutput.h"

namespace board::audioio {

class NullSoundOutput final : public SoundOutput {
 public:
  void write(std::span<const Sample> samples) override {
    samplesTaken_.fetch_add(samples.size(), std::memory_order_relaxed);
  }
  std::string description() const override { return "sem dispositivo de som: o áudio não é reproduzido"; }

  std::uint64_t samplesTaken() const { return samplesTaken_.load(std::memory_order_relaxed); }

 private:
  std::atomic<std::uint64_t> samplesTaken_{0};
};

}  // namespace board::audioio
