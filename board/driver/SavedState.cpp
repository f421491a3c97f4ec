// SPDX-License-Identifier: BSD-3-Clause
#include "driver/SavedState.h"

#include <sstream>

namespace board::driver {

// Tolerant by design of the loop: unknown keys are ignored, a missing key leaves its folder empty,
// and the last of a repeated key wins.
SavedState parseSavedState(std::span<const std::byte> bytes) {
  SavedState state;
  std::istringstream in(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  std::string line;
  while (std::getline(in, line)) {
    // getline strips only the '\n', so a state saved with CRLF endings would otherwise leave '\r'
    // on the folder name.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Splits at the first '=', so a folder may contain one: "Library=/a=b" gives "/a=b".
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;  // unknown layout: keep what can be read
    const std::string key = line.substr(0, eq);
    const std::string value = line.substr(eq + 1);
    if (key == "StockSigs")
      state.stockSigFolder = value;
    else if (key == "Library")
      state.libraryFolder = value;
  }
  return state;
}

std::string formatSavedState(const SavedState& state) {
  return "StockSigs=" + state.stockSigFolder + "\nLibrary=" + state.libraryFolder + "\n";
}

}  // namespace board::driver
