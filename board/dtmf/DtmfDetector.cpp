#include "dtmf/DtmfDetector.h"

#include <algorithm>

#include "audio/DtmfDigits.h"
#include "dtmf/DtmfBlockReceiver.h"
#include "dtmf/KeyPressDebouncer.h"
#include "dtmf/ToneFrequencyCheck.h"

namespace board::dtmf {

struct DtmfDetector::State {
  explicit State(const DtmfDetectorSettings& settings)
      : receiver(settings),
        debouncer(static_cast<std::int64_t>(samplesForMs(settings.bridgedBreak_ms))) {}

  DtmfBlockReceiver receiver;
  KeyPressDebouncer debouncer;
  std::vector<ToneChange> changes;  // kept to spare an allocation per frame
  Pcm recent;                       // the latest samples fed, for the frequency check

  // The check window ending where the receiver confirmed a tone, or what there is of it.
  std::span<const Sample> windowEndingAt(std::int64_t atSample) const {
    const auto after = static_cast<std::size_t>(receiver.samplesFed() - atSample);
    const auto end = recent.size() - after;
    const auto length = std::min(end, ToneFrequencyCheck::kWindow_samples);
    return std::span<const Sample>(recent).subspan(end - length, length);
  }
};

DtmfDetector::DtmfDetector(const DtmfDetectorSettings& settings)
    : state_(std::make_unique<State>(settings)) {}

DtmfDetector::~DtmfDetector() = default;
DtmfDetector::DtmfDetector(DtmfDetector&&) noexcept = default;
DtmfDetector& DtmfDetector::operator=(DtmfDetector&&) noexcept = default;

std::vector<DetectedDigit> DtmfDetector::process(std::span<const Sample> frame) {
  const auto frameStart = state_->receiver.samplesFed();
  state_->changes.clear();
  state_->receiver.process(frame, state_->changes);
  state_->recent.insert(state_->recent.end(), frame.begin(), frame.end());

  std::vector<DetectedDigit> digits;
  for (const auto& change : state_->changes) {
    if (change.symbol == '\0') {
      state_->debouncer.toneEnded(change.atSample);
      continue;
    }
    if (!state_->debouncer.toneStarted(change.symbol, change.atSample)) continue;
    if (!ToneFrequencyCheck::onFrequency(change.symbol, state_->windowEndingAt(change.atSample))) continue;
    if (const auto value = dtmfValueOf(change.symbol))
      digits.push_back({change.symbol, *value, static_cast<std::size_t>(change.atSample - frameStart)});
  }
  auto& recent = state_->recent;
  if (recent.size() > ToneFrequencyCheck::kWindow_samples)
    recent.erase(recent.begin(), recent.end() - static_cast<std::ptrdiff_t>(ToneFrequencyCheck::kWindow_samples));
  return digits;
}

void DtmfDetector::reset() {
  state_->receiver.reset();
  state_->debouncer.reset();
  state_->recent.clear();
}

}  // namespace board::dtmf
