// SPDX-License-Identifier: BSD-3-Clause
#include "TempFolder.h"

#include <stdlib.h>

#include <system_error>

namespace testsupport {

// Makes the folder with mkdtemp, which fills in the X's in place; path_ stays empty on failure,
// and the destructor then removes nothing.
TempFolder::TempFolder(const std::string& prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
}

TempFolder::~TempFolder() {
  if (path_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace testsupport
