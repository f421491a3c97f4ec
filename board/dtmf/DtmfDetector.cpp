// SPDX-License-Identifier: BSD-3-Clause
#include "dtmf/DtmfDetector.h"

#include "audio/DtmfDigits.h"

#include <algorithm>
#include <array>

namespace board::dtmf {

DtmfDetector::DtmfDetector(const DtmfDetectorSettings& settings)
    : debouncer_(static_cast<std::int64_t>(samplesForMs(settings.bridgedBreak_ms))), receiver_(settings) {}

std::vector<DetectedDigit> DtmfDetector::process(std::span<const Sample> frame) {
  frameStart_ = receiver_.samplesFed();
  changes_.clear();
  receiver_.process(frame, changes_);
  takeChanges();
  return digits_;
}

void DtmfDetector::takeChanges() {
  digits_.clear();
  for (const auto& change : changes_) {
    if (change.symbol == '\0') {
      debouncer_.toneEnded(change.atSample);
      continue;
    }
    if (!debouncer_.toneStarted(change.symbol, change.atSample)) continue;
    if (!change.onFrequency) continue;
    if (const auto value = dtmfValueOf(change.symbol))
      digits_.push_back({change.symbol, *value, static_cast<std::size_t>(change.atSample - frameStart_)});
  }
}

void DtmfDetector::processTogether(std::span<DtmfDetector* const> detectors,
                                   std::span<const std::span<const Sample>> frames) {
  constexpr std::size_t kMostAtOnce = DtmfBlockReceiver::kMostTogether;
  std::array<DtmfBlockReceiver*, kMostAtOnce> receivers;
  std::array<std::vector<ToneChange>*, kMostAtOnce> changes;
  for (std::size_t first = 0; first < detectors.size(); first += kMostAtOnce) {
    const auto some = detectors.subspan(first, std::min(kMostAtOnce, detectors.size() - first));
    for (std::size_t i = 0; i < some.size(); ++i) {
      some[i]->frameStart_ = some[i]->receiver_.samplesFed();
      some[i]->changes_.clear();
      receivers[i] = &some[i]->receiver_;
      changes[i] = &some[i]->changes_;
    }
    DtmfBlockReceiver::processTogether(std::span(receivers).first(some.size()), frames.subspan(first, some.size()),
                                       std::span(changes).first(some.size()));
    for (DtmfDetector* detector : some) detector->takeChanges();
  }
}

void DtmfDetector::reset() {
  receiver_.reset();
  debouncer_.reset();
}

}  // namespace board::dtmf
