// SPDX-License-Identifier: BSD-3-Clause
#include "audioio/OpenFileLimit.h"

#include <sys/resource.h>

#include <algorithm>

namespace board::audioio {

// Lifts the process's soft open-file limit and reports a figure to plan with: 1024 if the limit
// cannot be read, and at most kMostOpenFiles.
std::size_t raiseOpenFileLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
  const rlim_t wanted = std::min<rlim_t>(limit.rlim_max, kMostOpenFiles);
  if (limit.rlim_cur < wanted) {
    limit.rlim_cur = wanted;
    // After a refusal the limit still in force is read back.
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::getrlimit(RLIMIT_NOFILE, &limit);
  }
  return static_cast<std::size_t>(std::min<rlim_t>(limit.rlim_cur, kMostOpenFiles));
}

}  // namespace board::audioio
