// SPDX-License-Identifier: BSD-3-Clause
// In-band DTMF receiver for one line, fed the line's incoming audio frame by frame.
// Tones and tolerances after ITU-T Q.23; reception limits (frequency +-1.5% accepted,
// +-3.5% rejected, twist, 40 ms shortest tone, breaks up to 10 ms bridged) after ITU-T Q.24 and
// ETSI ES 201 235-3, also over mains hum and a steady dial tone as loud as the keys.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "audio/AudioFormat.h"
#include "dtmf/DtmfBlockReceiver.h"
#include "dtmf/DtmfDetectorSettings.h"
#include "dtmf/KeyPressDebouncer.h"

namespace board::dtmf {

struct DetectedDigit {
  char symbol;                // '0'-'9', '*', '#', 'A'-'D'
  int value;                  // 0-15, as board::dtmfValueOf
  std::size_t offsetSamples;  // samples of the frame taken when the press was confirmed
};

class DtmfDetector {
 public:
  explicit DtmfDetector(const DtmfDetectorSettings& settings = {});

  // Any frame length is taken; each key press is reported once, in the frame that confirms it.
  std::vector<DetectedDigit> process(std::span<const Sample> frame);
  // Forgets any tone in progress, as at the start of a call.
  void reset();

  // process() on each detector's frame, the detectors' front ends run side by side
  // (KeyBandLanes); each detector's keys then in heardDigits(), the same as process() gives.
  // No detector twice.
  static void processTogether(std::span<DtmfDetector* const> detectors,
                              std::span<const std::span<const Sample>> frames);
  // The keys of the last frame processTogether() took.
  std::span<const DetectedDigit> heardDigits() const { return digits_; }

 private:
  // The changes the frame brought, as keys.
  void takeChanges();

  // Held in place, not behind a pointer: a port's media thread reaches all of it in one step.
  std::vector<ToneChange> changes_;  // kept to spare an allocation per frame
  std::vector<DetectedDigit> digits_;
  std::int64_t frameStart_ = 0;
  KeyPressDebouncer debouncer_;
  DtmfBlockReceiver receiver_;
};

}  // namespace board::dtmf
