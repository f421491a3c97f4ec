// SPDX-License-Identifier: BSD-3-Clause
#include "speech/DigitReader.h"

#include "speech/RejectionTexts.h"
#include "speech/WordTables.h"

#include <algorithm>
#include <array>

namespace board::speech {

namespace {

struct SymbolWord {
  char symbol;
  std::string_view stem;
};

constexpr std::array<SymbolWord, 3> kSymbolWords = {{{'/', "barra"}, {'-', "traco"}, {',', words::kComma}}};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::string_view stemOf(char c) {
  if (isDigit(c)) return words::kUnits[static_cast<std::size_t>(c - '0')];
  const auto found =
      std::find_if(kSymbolWords.begin(), kSymbolWords.end(), [c](const SymbolWord& word) { return word.symbol == c; });
  return found == kSymbolWords.end() ? std::string_view{} : found->stem;
}

}  // namespace

Composition composeDigits(std::string_view ascii) {
  if (std::none_of(ascii.begin(), ascii.end(), isDigit)) return rejectedBecause(std::string(texts::kNoDigit));
  std::vector<std::string_view> phrases;
  phrases.reserve(ascii.size());
  for (char c : ascii) {
    const std::string_view stem = stemOf(c);
    if (stem.empty()) return rejectedBecause(std::string(texts::kUnknownCharacter));
    phrases.push_back(stem);
  }
  return acceptedWith(std::move(phrases));
}

}  // namespace board::speech
