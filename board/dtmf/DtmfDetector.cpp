// SPDX-License-Identifier: BSD-3-Clause
#include "dtmf/DtmfDetector.h"

#include "audio/DtmfDigits.h"

namespace board::dtmf {

DtmfDetector::DtmfDetector(const DtmfDetectorSettings& settings)
    : debouncer_(static_cast<std::int64_t>(samplesForMs(settings.bridgedBreak_ms))), receiver_(settings) {}

std::vector<DetectedDigit> DtmfDetector::process(std::span<const Sample> frame) {
  const auto frameStart = receiver_.samplesFed();
  changes_.clear();
  receiver_.process(frame, changes_);

  std::vector<DetectedDigit> digits;
  for (const auto& change : changes_) {
    if (change.symbol == '\0') {
      debouncer_.toneEnded(change.atSample);
      continue;
    }
    if (!debouncer_.toneStarted(change.symbol, change.atSample)) continue;
    if (!change.onFrequency) continue;
    if (const auto value = dtmfValueOf(change.symbol))
      digits.push_back({change.symbol, *value, static_cast<std::size_t>(change.atSample - frameStart)});
  }
  return digits;
}

void DtmfDetector::reset() {
  receiver_.reset();
  debouncer_.reset();
}

}  // namespace board::dtmf
