// SPDX-License-Identifier: BSD-3-Clause
// A time of day, [0-9]{1,2}:[0-9]{2}(:[0-9]{2})?: feminine hours ("zero hora", "uma hora",
// "vinte e duas horas"), then minutes and seconds when not zero; "e" before the last part and a
// short pause between the others.
#pragma once

#include "speech/Composition.h"

#include <string_view>

namespace board::speech {

inline constexpr std::string_view kTimeCharacters = "0123456789:";

// `ascii` holds only kTimeCharacters.
Composition composeTime(std::string_view ascii);

}  // namespace board::speech
