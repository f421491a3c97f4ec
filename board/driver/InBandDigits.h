// SPDX-License-Identifier: BSD-3-Clause
// The DTMF detector as the media engine's per-port key detector.
#pragma once

#include "dtmf/DtmfDetector.h"
#include "media/DigitDetector.h"

namespace board::driver {

class InBandDigits final : public media::DigitDetector {
 public:
  void process(std::span<const Sample> frame, std::vector<int>& digitValuesOut) override {
    for (const auto& d : detector_.process(frame)) digitValuesOut.push_back(d.value);
  }
  void reset() override { detector_.reset(); }

 private:
  dtmf::DtmfDetector detector_;
};

}  // namespace board::driver
