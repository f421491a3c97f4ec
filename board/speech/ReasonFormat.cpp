// SPDX-License-Identifier: BSD-3-Clause
#include "speech/ReasonFormat.h"

namespace board::speech {

std::string formatReason(std::string_view pattern, std::initializer_list<std::string_view> arguments) {
  constexpr std::string_view kSlot = "{}";
  std::string reason;
  auto argument = arguments.begin();
  for (std::size_t slot = pattern.find(kSlot); slot != std::string_view::npos; slot = pattern.find(kSlot)) {
    reason += pattern.substr(0, slot);
    if (argument != arguments.end()) reason += *argument++;
    pattern.remove_prefix(slot + kSlot.size());
  }
  reason += pattern;
  return reason;
}

}  // namespace board::speech
