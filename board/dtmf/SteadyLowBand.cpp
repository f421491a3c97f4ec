// SPDX-License-Identifier: BSD-3-Clause
#include "dtmf/SteadyLowBand.h"

#include <algorithm>
#include <numeric>

namespace board::dtmf {

double SteadyLowBand::riseAbove(double lowBand) {
  recent_[nextRecent_] = lowBand;
  nextRecent_ = (nextRecent_ + 1) % kMeanBlocks;
  means_[nextMean_] = std::accumulate(recent_.begin(), recent_.end(), 0.0) / kMeanBlocks;
  nextMean_ = (nextMean_ + 1) % kHistoryBlocks;
  const double steady = *std::min_element(means_.begin(), means_.end());
  return std::max(0.0, lowBand - kSwing * steady);
}

void SteadyLowBand::reset() {
  recent_.fill(0.0);
  means_.fill(0.0);
  nextRecent_ = 0;
  nextMean_ = 0;
}

}  // namespace board::dtmf
