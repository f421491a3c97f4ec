// SPDX-License-Identifier: BSD-3-Clause
// The component's saved state as the hosting window keeps it: UTF-8 lines "key=value".
//   StockSigs=<stock-signal folder>/
//   Library=<the library's own folder>
#pragma once

#include <cstddef>
#include <span>
#include <string>

namespace board::driver {

struct SavedState {
  std::string stockSigFolder;
  std::string libraryFolder;
};

SavedState parseSavedState(std::span<const std::byte> bytes);
std::string formatSavedState(const SavedState& state);

}  // namespace board::driver
