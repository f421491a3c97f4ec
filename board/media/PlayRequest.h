// SPDX-License-Identifier: BSD-3-Clause
// What the board asks a port to speak: segments back to back, cut short by any of the
// termination keys. The engine echoes `id` when the play ends.
#pragma once

#include <cstdint>
#include <vector>

#include "audio/DtmfDigits.h"
#include "media/Segment.h"

namespace board::media {

struct PlayRequest {
  std::vector<Segment> segments;
  DtmfMask terminationDigits = 0;
  std::uint64_t id = 0;
};

}  // namespace board::media
