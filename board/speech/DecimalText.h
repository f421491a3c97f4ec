// SPDX-License-Identifier: BSD-3-Clause
// The signed decimal numbers of cardinals and money: -?[0-9]+(,[0-9]+)?
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace board::speech {

struct DecimalText {
  bool negative = false;
  std::string_view integerDigits;   // as typed, leading zeros kept
  std::string_view fractionDigits;  // empty when there is no comma
};

// `ascii` holds only digits, ',' and '-'. On failure `reason` says why.
std::optional<DecimalText> parseDecimalText(std::string_view ascii, std::string& reason);

// The value of a run of ASCII digits, nullopt above `largest` (which must stay far below 2^64);
// any number of leading zeros is fine.
std::optional<std::uint64_t> valueOfDigits(std::string_view digits, std::uint64_t largest);

bool allZeros(std::string_view digits);

// What to tell of a "." typed into such a number at `index` of `text`: followed by three digits
// and then the end, another "." or the comma, it separates thousands; otherwise it was meant
// as the decimal comma.
std::string_view pointAdvice(std::u16string_view text, std::size_t index);

}  // namespace board::speech
