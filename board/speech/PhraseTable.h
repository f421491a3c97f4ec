// SPDX-License-Identifier: BSD-3-Clause
// The phrases the board speaks with: one stock-signal file "<stem>.wav" each.
#pragma once

#include <span>
#include <string_view>

namespace board::speech {

struct PhraseInfo {
  std::string_view stem;  // file stem: lower-case ASCII, no accents, unique
  std::string_view text;  // the word in UTF-8, as the voice synthesiser is asked to say it
};

std::span<const PhraseInfo> allPhrases();

// nullptr when no phrase has that stem.
const PhraseInfo* findPhrase(std::string_view stem);

}  // namespace board::speech
