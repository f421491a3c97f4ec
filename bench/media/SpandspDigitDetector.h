// spandsp's DTMF receiver (ITU-T Q.23/Q.24) behind the engine's detector interface, so the
// bench can price in-band detection on every line.
#pragma once

#include "media/DigitDetector.h"

struct dtmf_rx_state_s;

namespace board::media::bench {

class SpandspDigitDetector final : public DigitDetector {
 public:
  SpandspDigitDetector();
  ~SpandspDigitDetector() override;
  SpandspDigitDetector(const SpandspDigitDetector&) = delete;
  SpandspDigitDetector& operator=(const SpandspDigitDetector&) = delete;

  void process(std::span<const Sample> frame, std::vector<int>& digitValuesOut) override;
  void reset() override;

 private:
  static void onDigits(void* self, const char* digits, int length);

  dtmf_rx_state_s* state_ = nullptr;
  std::vector<int>* out_ = nullptr;
};

}  // namespace board::media::bench
