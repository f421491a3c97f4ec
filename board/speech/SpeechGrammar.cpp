// SPDX-License-Identifier: BSD-3-Clause
#include "speech/SpeechGrammar.h"

#include "speech/CardinalReader.h"
#include "speech/CharacterCheck.h"
#include "speech/DateReader.h"
#include "speech/DecimalText.h"
#include "speech/DigitReader.h"
#include "speech/MoneyReader.h"
#include "speech/PhraseTable.h"
#include "speech/ReasonFormat.h"
#include "speech/RejectionTexts.h"
#include "speech/TimeReader.h"

#include <algorithm>
#include <array>

namespace board::speech {

namespace {

struct KindRule {
  ValueKind kind;
  std::string_view characters;
  bool decimalNumber;  // a "." typed in it is told as a thousands point or a decimal point
  Composition (*read)(std::string_view ascii, std::u16string_view dateFormat);
};

constexpr std::array<KindRule, 5> kKindRules = {{
    {ValueKind::Money, kMoneyCharacters, true,
     [](std::string_view ascii, std::u16string_view) { return composeMoney(ascii); }},
    {ValueKind::Date, kDateCharacters, false, composeDate},
    {ValueKind::Time, kTimeCharacters, false,
     [](std::string_view ascii, std::u16string_view) { return composeTime(ascii); }},
    {ValueKind::Cardinal, kCardinalCharacters, true,
     [](std::string_view ascii, std::u16string_view) { return composeCardinal(ascii); }},
    {ValueKind::Number, kNumberCharacters, false,
     [](std::string_view ascii, std::u16string_view) { return composeDigits(ascii); }},
}};

std::string refusalOf(const KindRule& rule, std::u16string_view text, const InvalidCharacter& character) {
  std::string reason = invalidCharacterReason(character, rule.characters);
  if (rule.decimalNumber && character.codePoint == U'.')
    reason += ": " + std::string(pointAdvice(text, character.index));
  return reason;
}

const KindRule* ruleFor(ValueKind kind) {
  const auto found =
      std::find_if(kKindRules.begin(), kKindRules.end(), [kind](const KindRule& rule) { return rule.kind == kind; });
  return found == kKindRules.end() ? nullptr : &*found;
}

}  // namespace

Composition compose(ValueKind kind, std::u16string_view text, std::u16string_view dateFormat) {
  const KindRule* rule = ruleFor(kind);
  if (!rule) return rejectedBecause(std::string(texts::kUnknownKind));
  if (text.empty()) return rejectedBecause(std::string(texts::kEmptyValue));
  if (text.size() > kMaxValue_chars)
    return rejectedBecause(
        formatReason(texts::kValueTooLong, {std::to_string(text.size()), std::to_string(kMaxValue_chars)}));
  // A wrong format is the caller's mistake whatever was typed.
  if (kind == ValueKind::Date && !isKnownDateFormat(dateFormat))
    return rejectedBecause(std::string(texts::kUnknownDateFormat));
  if (const auto character = firstInvalidCharacter(text, rule->characters))
    return rejectedBecause(refusalOf(*rule, text, *character));
  return rule->read(asciiOf(text), dateFormat);
}

std::string wordsOf(const Composition& composition) {
  std::string words;
  for (const std::string_view phrase : composition.phrases) {
    if (phrase == kShortPause) {
      words += phrase;
      continue;
    }
    if (!words.empty()) words += ' ';
    const PhraseInfo* info = findPhrase(phrase);
    words += info ? info->text : phrase;
  }
  return words;
}

}  // namespace board::speech
