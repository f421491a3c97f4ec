// SPDX-License-Identifier: BSD-3-Clause
// Fills the {} slots of a rejection text in order; missing arguments leave the slot empty.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace board::speech {

std::string formatReason(std::string_view pattern, std::initializer_list<std::string_view> arguments);

}  // namespace board::speech
