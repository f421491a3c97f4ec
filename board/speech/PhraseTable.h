// SPDX-License-Identifier: BSD-3-Clause
// The phrases the board speaks with: one stock-signal file "<stem>.wav" each.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace board::speech {

struct PhraseInfo {
  std::string_view stem;  // file stem: lower-case ASCII, no accents, unique
  std::string_view text;  // the word in UTF-8, as the voice synthesiser is asked to say it
  // The sentence it is said in, the word in braces, when kCommonCarrier would say it wrongly:
  // a connective said alone is stressed ("e" as "é"), inside a value it is not; mid-sentence
  // "um" is read as the article, hurried, where a value counts it.
  std::string_view carrier = {};
};

// Every other word is said mid-sentence, so that none takes a sentence's final fall and all
// share one pitch; "{}" stands for the word.
inline constexpr std::string_view kCommonCarrier = "diga {} por favor";

// The carrier of a phrase, its word in braces: "mil {e} duzentos".
std::string carrierOf(const PhraseInfo& phrase);

std::span<const PhraseInfo> allPhrases();

// nullptr when no phrase has that stem.
const PhraseInfo* findPhrase(std::string_view stem);

}  // namespace board::speech
