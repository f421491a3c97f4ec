// SPDX-License-Identifier: BSD-3-Clause
// Joins a key's tone that breaks briefly and comes back into one press: ITU-T Q.24 asks
// that interruptions of 10 ms or less inside a tone are not taken as a new digit.
#pragma once

#include <cstdint>

namespace board::dtmf {

class KeyPressDebouncer {
 public:
  explicit KeyPressDebouncer(std::int64_t bridgedBreak_samples);

  // True when this tone is a new press rather than the last key resuming.
  bool toneStarted(char symbol, std::int64_t atSample);
  void toneEnded(std::int64_t atSample);
  void reset();

 private:
  std::int64_t bridgedBreak_samples_;
  char lastSymbol_ = '\0';
  bool sounding_ = false;
  std::int64_t lastEnd_sample_ = 0;
};

}  // namespace board::dtmf
