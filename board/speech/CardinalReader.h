// SPDX-License-Identifier: BSD-3-Clause
// A cardinal as typed: -?[0-9]+(,[0-9]+)?, the decimals read digit by digit after "vírgula".
#pragma once

#include "speech/Composition.h"

#include <string_view>

namespace board::speech {

inline constexpr std::string_view kCardinalCharacters = "0123456789,-";

// `ascii` holds only kCardinalCharacters.
Composition composeCardinal(std::string_view ascii);

}  // namespace board::speech
