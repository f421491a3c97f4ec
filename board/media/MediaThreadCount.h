// SPDX-License-Identifier: BSD-3-Clause
// How many media threads a board runs when its configuration does not say.
#pragma once

namespace board::media {

// One media thread keeps this many ports within a millisecond of their deadlines with room to spare.
inline constexpr int kPortsPerMediaThread = 500;

// The CPUs this process may run on (its affinity mask), at least 1.
int usableCpuCount();

// One thread per kPortsPerMediaThread ports or part of them, no more than the usable CPUs.
int defaultMediaThreads(int portCount);

}  // namespace board::media
