// SPDX-License-Identifier: BSD-3-Clause
// How the far-end telephone keys its tones: level per tone and the key cadence.
#pragma once

namespace board::dtmf {

struct DtmfGeneratorSettings {
  // Level of the low-group tone; the high-group tone sits twist_db above it.
  int level_dbm0 = -10;
  int twist_db = 0;
  // A leisurely press, well above the 40 ms / 40 ms minimum a receiver must take.
  int onTime_ms = 100;
  int offTime_ms = 100;
};

}  // namespace board::dtmf
