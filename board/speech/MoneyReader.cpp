// SPDX-License-Identifier: BSD-3-Clause
#include "speech/MoneyReader.h"

#include "speech/CardinalSpeller.h"
#include "speech/DecimalText.h"
#include "speech/RejectionTexts.h"
#include "speech/WordTables.h"

namespace board::speech {

namespace {

constexpr std::size_t kCentsDigits = 2;
constexpr std::uint64_t kOneMillion = 1'000'000;
// From a thousand reais on, a reader breathes before the cents ("mil reais, e dez centavos").
constexpr std::uint64_t kSmallestReaisPausedBeforeCents = 1'000;

struct UnitNames {
  std::string_view one;
  std::string_view many;
};
constexpr UnitNames kReal = {"real", "reais"};
constexpr UnitNames kCentavo = {"centavo", "centavos"};

std::uint64_t centsOf(std::string_view fractionDigits) {
  std::uint64_t cents = 0;
  for (std::size_t i = 0; i < kCentsDigits; ++i)
    cents = cents * 10 + (i < fractionDigits.size() ? static_cast<std::uint64_t>(fractionDigits[i] - '0') : 0);
  return cents;
}

}  // namespace

Composition composeMoney(std::string_view ascii) {
  std::string reason;
  const auto amount = parseDecimalText(ascii, reason);
  if (!amount) return rejectedBecause(std::move(reason));
  if (amount->fractionDigits.size() > kCentsDigits) return rejectedBecause(std::string(texts::kTooManyCentsDigits));
  const auto reais = valueOfDigits(amount->integerDigits, kLargestCardinal);
  if (!reais) return rejectedBecause(std::string(texts::kIntegerPartTooBig));
  const std::uint64_t cents = centsOf(amount->fractionDigits);

  std::vector<std::string_view> phrases;
  if (*reais == 0 && cents == 0) {
    // One form for nothing: "zero real"; "-0,00" owes nothing either.
    phrases = {words::kUnits[0], kReal.one};
    return acceptedWith(std::move(phrases));
  }
  if (amount->negative) phrases.push_back(words::kMinus);
  if (*reais != 0) {
    appendCardinal(*reais, Gender::Masculine, phrases);
    if (*reais % kOneMillion == 0) phrases.push_back(words::kOf);
    phrases.push_back(*reais == 1 ? kReal.one : kReal.many);
  }
  if (cents != 0) {
    if (*reais >= kSmallestReaisPausedBeforeCents) phrases.push_back(kShortPause);
    if (*reais != 0) phrases.push_back(words::kAnd);
    appendCardinal(cents, Gender::Masculine, phrases);
    phrases.push_back(cents == 1 ? kCentavo.one : kCentavo.many);
  }
  return acceptedWith(std::move(phrases));
}

}  // namespace board::speech
