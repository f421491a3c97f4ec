// SPDX-License-Identifier: BSD-3-Clause
#include "trace/OperatorWarning.h"

#include <cstdio>
#include <string>

namespace board::trace {

void warnOperator(std::string_view text) {
  // One write per line, so that lines from several threads do not interleave.
  const std::string line = "kantorix4: " + std::string(text) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace board::trace
