// SPDX-License-Identifier: BSD-3-Clause
// Order statistics of a run's samples.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace bench {

// Takes p from 0 to 100 and its own copy of the values, since the selection reorders them.
inline double percentile(std::vector<std::int64_t> values, double p) {
  if (values.empty()) return 0;
  // Nearest rank, rounded by the 0.5: for 200 values p99 gives 197.51, so index 197.
  const auto k = static_cast<std::size_t>(p / 100.0 * static_cast<double>(values.size() - 1) + 0.5);
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(k), values.end());
  return static_cast<double>(values[k]);
}

inline double maxOf(const std::vector<std::int64_t>& values) {
  return values.empty() ? 0 : static_cast<double>(*std::max_element(values.begin(), values.end()));
}

inline double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  // For an even count this is the upper of the middle two, not their mean: index 2 of 4.
  return values[values.size() / 2];
}

struct Spread {
  double p50 = 0, p99 = 0, max = 0;
};

inline Spread spreadOf(const std::vector<std::int64_t>& values) {
  return {percentile(values, 50), percentile(values, 99), maxOf(values)};
}

}  // namespace bench
