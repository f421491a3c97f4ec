// SPDX-License-Identifier: BSD-3-Clause
#include "speech/DecimalText.h"

#include "speech/RejectionTexts.h"

#include <algorithm>

namespace board::speech {

std::optional<DecimalText> parseDecimalText(std::string_view ascii, std::string& reason) {
  DecimalText parsed;
  std::string_view rest = ascii;
  if (!rest.empty() && rest.front() == '-') {
    parsed.negative = true;
    rest.remove_prefix(1);
  }
  const std::size_t offset = ascii.size() - rest.size();
  if (const std::size_t minus = rest.find('-'); minus != std::string_view::npos) {
    reason = std::string(texts::kMinusNotFirst) + std::to_string(offset + minus + 1);
    return std::nullopt;
  }
  if (rest.empty()) {
    reason = texts::kNothingAfterMinus;
    return std::nullopt;
  }
  const std::size_t comma = rest.find(',');
  parsed.integerDigits = rest.substr(0, comma);
  if (comma != std::string_view::npos) {
    parsed.fractionDigits = rest.substr(comma + 1);
    if (const std::size_t second = parsed.fractionDigits.find(','); second != std::string_view::npos) {
      reason = std::string(texts::kSecondComma) + std::to_string(offset + comma + 1 + second + 1);
      return std::nullopt;
    }
    if (parsed.fractionDigits.empty()) {
      reason = texts::kNoDecimalPart;
      return std::nullopt;
    }
  }
  if (parsed.integerDigits.empty()) {
    reason = texts::kNoIntegerPart;
    return std::nullopt;
  }
  return parsed;
}

std::optional<std::uint64_t> valueOfDigits(std::string_view digits, std::uint64_t largest) {
  std::uint64_t value = 0;
  for (char digit : digits) {
    value = value * 10 + static_cast<std::uint64_t>(digit - '0');
    if (value > largest) return std::nullopt;  // stops before the product can overflow
  }
  return value;
}

std::string_view pointAdvice(std::u16string_view text, std::size_t index) {
  constexpr std::size_t kGroupDigits = 3;
  const auto after = text.substr(index + 1);
  const auto digits =
      std::find_if(after.begin(), after.end(), [](char16_t unit) { return unit < u'0' || unit > u'9'; });
  const auto count = static_cast<std::size_t>(digits - after.begin());
  const bool groupEnds = digits == after.end() || *digits == u'.' || *digits == u',';
  return count == kGroupDigits && groupEnds ? texts::kThousandsPoint : texts::kDecimalPoint;
}

bool allZeros(std::string_view digits) {
  return std::all_of(digits.begin(), digits.end(), [](char digit) { return digit == '0'; });
}

}  // namespace board::speech
