// SPDX-License-Identifier: BSD-3-Clause
// An amount in reais: -?[0-9]+(,[0-9]{1,2})?; one decimal digit is tens of centavos.
#pragma once

#include "speech/Composition.h"

#include <string_view>

namespace board::speech {

inline constexpr std::string_view kMoneyCharacters = "0123456789,-";

// `ascii` holds only kMoneyCharacters.
Composition composeMoney(std::string_view ascii);

}  // namespace board::speech
