// SPDX-License-Identifier: BSD-3-Clause
#include "dtmf/KeyPressDebouncer.h"

namespace board::dtmf {

KeyPressDebouncer::KeyPressDebouncer(std::int64_t bridgedBreak_samples) : bridgedBreak_samples_(bridgedBreak_samples) {}

bool KeyPressDebouncer::toneStarted(char symbol, std::int64_t atSample) {
  // Any other key in between breaks the chain, since lastSymbol_ follows every start.
  const bool resumed = !sounding_ && symbol == lastSymbol_ && atSample - lastEnd_sample_ <= bridgedBreak_samples_;
  lastSymbol_ = symbol;
  sounding_ = true;
  return !resumed;
}

void KeyPressDebouncer::toneEnded(std::int64_t atSample) {
  if (!sounding_) return;
  sounding_ = false;
  lastEnd_sample_ = atSample;
}

void KeyPressDebouncer::reset() {
  lastSymbol_ = '\0';
  sounding_ = false;
  lastEnd_sample_ = 0;
}

}  // namespace board::dtmf
