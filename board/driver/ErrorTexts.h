// SPDX-License-Identifier: BSD-3-Clause
// Portuguese descriptions of every result code, for DescribeError.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "driver/ResultCode.h"

namespace board::driver {

struct ErrorText {
  ResultCode code;
  std::string_view text;  // UTF-8
};

std::span<const ErrorText> allErrorTexts();
// The text of a code the board returns; a code it never returns gets a text that says so.
std::string describeCode(std::int16_t code);

}  // namespace board::driver
