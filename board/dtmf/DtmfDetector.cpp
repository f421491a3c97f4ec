#include "dtmf/DtmfDetector.h"

#include "audio/DtmfDigits.h"
#include "dtmf/DtmfBlockReceiver.h"
#include "dtmf/KeyPressDebouncer.h"

namespace board::dtmf {

struct DtmfDetector::State {
  explicit State(const DtmfDetectorSettings& settings)
      : receiver(settings),
        debouncer(static_cast<std::int64_t>(samplesForMs(settings.bridgedBreak_ms))) {}

  DtmfBlockReceiver receiver;
  KeyPressDebouncer debouncer;
  std::vector<ToneChange> changes;  // kept to spare an allocation per frame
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

  std::vector<DetectedDigit> digits;
  for (const auto& change : state_->changes) {
    if (change.symbol == '\0') {
      state_->debouncer.toneEnded(change.atSample);
      continue;
    }
    if (!state_->debouncer.toneStarted(change.symbol, change.atSample)) continue;
    if (!change.onFrequency) continue;
    if (const auto value = dtmfValueOf(change.symbol))
      digits.push_back({change.symbol, *value, static_cast<std::size_t>(change.atSample - frameStart)});
  }
  return digits;
}

void DtmfDetector::reset() {
  state_->receiver.reset();
  state_->debouncer.reset();
}

}  // namespace board::dtmf
