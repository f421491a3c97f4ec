// In-band DTMF receiver for one line, fed the line's incoming audio frame by frame.
// Tones and tolerances after ITU-T Q.23; reception limits (frequency +-1.5% accepted,
// +-3.5% rejected, twist, 40 ms shortest tone, breaks up to 10 ms bridged) after ITU-T Q.24.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <vector>

#include "audio/AudioFormat.h"
#include "dtmf/DtmfDetectorSettings.h"

namespace board::dtmf {

struct DetectedDigit {
  char symbol;                // '0'-'9', '*', '#', 'A'-'D'
  int value;                  // 0-15, as board::dtmfValueOf
  std::size_t offsetSamples;  // samples of the frame taken when the press was confirmed
};

class DtmfDetector {
 public:
  explicit DtmfDetector(const DtmfDetectorSettings& settings = {});
  ~DtmfDetector();
  DtmfDetector(DtmfDetector&&) noexcept;
  DtmfDetector& operator=(DtmfDetector&&) noexcept;

  // Any frame length is taken; each key press is reported once, in the frame that confirms it.
  std::vector<DetectedDigit> process(std::span<const Sample> frame);
  // Forgets any tone in progress, as at the start of a call.
  void reset();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace board::dtmf
