/*
 * Feeds each frame to spandsp, whose callback appends the digits' values to the caller's vector.
 * That vector is known to the callback only during process(), through out_.
 */
#include "SpandspDigitDetector.h"

#include <spandsp.h>

#include "audio/DtmfDigits.h"

namespace board::media::bench {

SpandspDigitDetector::SpandspDigitDetector() : state_(dtmf_rx_init(nullptr, &onDigits, this)) {}

SpandspDigitDetector::~SpandspDigitDetector() { dtmf_rx_free(state_); }

void SpandspDigitDetector::process(std::span<const Sample> frame, std::vector<int>& digitValuesOut) {
  out_ = &digitValuesOut;
  dtmf_rx(state_, frame.data(), static_cast<int>(frame.size()));
  out_ = nullptr;
}

// Given an existing state, init restarts it in place instead of allocating another.
void SpandspDigitDetector::reset() { dtmf_rx_init(state_, &onDigits, this); }

void SpandspDigitDetector::onDigits(void* self, const char* digits, int length) {
  auto* detector = static_cast<SpandspDigitDetector*>(self);
  // Digits reported outside process() have nowhere to go and are dropped.
  if (!detector->out_) return;
  for (int i = 0; i < length; ++i)
    if (auto value = dtmfValueOf(digits[i])) detector->out_->push_back(*value);
}

}  // namespace board::media::bench
