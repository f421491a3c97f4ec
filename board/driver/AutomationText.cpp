// SPDX-License-Identifier: BSD-3-Clause
#include "driver/AutomationText.h"

#include <algorithm>
#include <cstring>

namespace board::driver {

void writeToBuffer(const automation::ByteBuffer& buffer, std::string_view cp1252Text) {
  if (buffer.data == nullptr || buffer.size == 0) return;
  const std::size_t n = std::min(cp1252Text.size(), buffer.size - 1);
  std::memcpy(buffer.data, cp1252Text.data(), n);
  buffer.data[n] = '\0';
}

}  // namespace board::driver
