// SPDX-License-Identifier: BSD-3-Clause
#include "speech/CardinalReader.h"

#include "speech/CardinalSpeller.h"
#include "speech/DecimalText.h"
#include "speech/RejectionTexts.h"
#include "speech/WordTables.h"

namespace board::speech {

Composition composeCardinal(std::string_view ascii) {
  std::string reason;
  const auto number = parseDecimalText(ascii, reason);
  if (!number) return rejectedBecause(std::move(reason));
  const auto integer = valueOfDigits(number->integerDigits, kLargestCardinal);
  if (!integer) return rejectedBecause(std::string(texts::kIntegerPartTooBig));

  std::vector<std::string_view> phrases;
  phrases.reserve(8 + number->fractionDigits.size());
  // "-0" and "-0,00" are no negative numbers.
  const bool isZero = *integer == 0 && allZeros(number->fractionDigits);
  if (number->negative && !isZero) phrases.push_back(words::kMinus);
  appendCardinal(*integer, Gender::Masculine, phrases);
  if (!number->fractionDigits.empty()) {
    phrases.push_back(words::kComma);
    for (char digit : number->fractionDigits) phrases.push_back(words::kUnits[static_cast<std::size_t>(digit - '0')]);
  }
  return acceptedWith(std::move(phrases));
}

}  // namespace board::speech
