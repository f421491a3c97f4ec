// SPDX-License-Identifier: BSD-3-Clause
// A number read character by character (telephone numbers, codes): [0-9/,-]+ with at least one digit.
#pragma once

#include "speech/Composition.h"

#include <string_view>

namespace board::speech {

inline constexpr std::string_view kNumberCharacters = "0123456789/,-";

// `ascii` holds only kNumberCharacters.
Composition composeDigits(std::string_view ascii);

}  // namespace board::speech
