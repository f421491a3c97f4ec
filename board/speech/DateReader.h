// SPDX-License-Identifier: BSD-3-Clause
// A calendar date (Gregorian) in one of the voice library's layouts, "/" between fields:
// day ("primeiro" for 1) + "de" + month + ("de" + year).
#pragma once

#include "speech/Composition.h"

#include <string_view>

namespace board::speech {

inline constexpr std::string_view kDateCharacters = "0123456789/";

bool isKnownDateFormat(std::u16string_view format);

// `ascii` holds only kDateCharacters; an unknown format is a rejection.
Composition composeDate(std::string_view ascii, std::u16string_view format);

}  // namespace board::speech
