// SPDX-License-Identifier: BSD-3-Clause
// A call that failed as a call, not a result code: the caller's handler ends there.
#pragma once

#include <stdexcept>
#include <string>

namespace automation {

class AutomationError : public std::runtime_error {
 public:
  explicit AutomationError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace automation
