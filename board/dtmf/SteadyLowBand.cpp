// SPDX-License-Identifier: BSD-3-Clause
#include "dtmf/SteadyLowBand.h"

#include <algorithm>
#include <numeric>

namespace board::dtmf {

double SteadyLowBand::riseAbove(double lowBand) {
  recent_[nextRecent_] = lowBand;
  nextRecent_ = (nextRecent_ + 1) % kMeanBlocks;
  const double mean = std::accumulate(recent_.begin(), recent_.end(), 0.0) / kMeanBlocks;
  // The least of the history kept as it goes, looked for again only when it leaves the history.
  const bool leastLeaves = nextMean_ == leastAt_;
  means_[nextMean_] = mean;
  if (mean <= least_) {
    least_ = mean;
    leastAt_ = nextMean_;
  } else if (leastLeaves) {
    leastAt_ = static_cast<std::size_t>(std::min_element(means_.begin(), means_.end()) - means_.begin());
    least_ = means_[leastAt_];
  }
  nextMean_ = (nextMean_ + 1) % kHistoryBlocks;
  return std::max(0.0, lowBand - kSwing * least_);
}

void SteadyLowBand::reset() {
  recent_.fill(0.0);
  means_.fill(0.0);
  nextRecent_ = 0;
  nextMean_ = 0;
  least_ = 0.0;
  leastAt_ = 0;
}

}  // namespace board::dtmf
