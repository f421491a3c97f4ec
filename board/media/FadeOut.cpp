// SPDX-License-Identifier: BSD-3-Clause
#include "media/FadeOut.h"

namespace board::media {

// Works in place, earlier samples louder: with n = 4 they keep 4/5, 3/5, 2/5 and 1/5.
void fadeOut(std::span<Sample> samples) {
  const auto n = static_cast<int>(samples.size());
  for (int i = 0; i < n; ++i) {
    auto& s = samples[static_cast<std::size_t>(i)];
    s = static_cast<Sample>(s * (n - i) / (n + 1));
  }
}

}  // namespace board::media
