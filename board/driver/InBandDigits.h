// SPDX-License-Identifier: BSD-3-Clause
// The DTMF detector as the media engine's per-port key detector.
#pragma once

#include <algorithm>
#include <array>

#include "dtmf/DtmfDetector.h"
#include "media/DigitDetector.h"

namespace board::driver {

class InBandDigits final : public media::DigitDetector {
 public:
  void process(std::span<const Sample> frame, std::vector<int>& digitValuesOut) override {
    for (const auto& d : detector_.process(frame)) digitValuesOut.push_back(d.value);
  }
  void reset() override { detector_.reset(); }
  const media::DetectorLanes* lanes() const override;

 private:
  friend class InBandLanes;
  dtmf::DtmfDetector detector_;
};

// A group's in-band detectors heard together (dtmf::DtmfDetector::processTogether).
class InBandLanes final : public media::DetectorLanes {
 public:
  void process(std::span<const Heard> heard) const override {
    std::array<dtmf::DtmfDetector*, kMostPorts> detectors;
    std::array<std::span<const Sample>, kMostPorts> frames;
    for (std::size_t first = 0; first < heard.size(); first += kMostPorts) {
      const auto some = heard.subspan(first, std::min(kMostPorts, heard.size() - first));
      for (std::size_t i = 0; i < some.size(); ++i) {
        detectors[i] = &static_cast<InBandDigits*>(some[i].detector)->detector_;
        frames[i] = some[i].frame;
      }
      dtmf::DtmfDetector::processTogether(std::span(detectors).first(some.size()),
                                          std::span(frames).first(some.size()));
      for (std::size_t i = 0; i < some.size(); ++i)
        for (const auto& d : detectors[i]->heardDigits()) some[i].digitValuesOut->push_back(d.value);
    }
  }
};

inline const media::DetectorLanes* InBandDigits::lanes() const {
  static const InBandLanes lanes;
  return &lanes;
}

}  // namespace board::driver
