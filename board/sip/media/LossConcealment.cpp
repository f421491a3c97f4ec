// SPDX-License-Identifier: BSD-3-Clause
#include "sip/media/LossConcealment.h"

#include <spandsp.h>

#include <new>

// spandsp's fast_convert.h may turn these into macros that break <cmath> users.
#undef lrint
#undef lrintf

namespace board::sip {

struct LossConcealment::State {
  plc_state_t plc{};
};

LossConcealment::LossConcealment() : state_(std::make_unique<State>()) {
  if (!plc_init(&state_->plc)) throw std::bad_alloc();
}

LossConcealment::~LossConcealment() = default;

void LossConcealment::heard(std::span<Sample> samples) {
  plc_rx(&state_->plc, samples.data(), static_cast<int>(samples.size()));
}

void LossConcealment::fillIn(std::span<Sample> samples) {
  plc_fillin(&state_->plc, samples.data(), static_cast<int>(samples.size()));
}

}  // namespace board::sip
