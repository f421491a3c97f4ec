// SPDX-License-Identifier: BSD-3-Clause
// Prints every phrase of the board as "stem<TAB>text<TAB>carrier" (UTF-8), one a line, for espeak-ng.
#include "speech/PhraseTable.h"

#include <iostream>

int main() {
  for (const board::speech::PhraseInfo& phrase : board::speech::allPhrases())
    std::cout << phrase.stem << '\t' << phrase.text << '\t' << board::speech::carrierOf(phrase) << '\n';
  return std::cout.flush() ? 0 : 1;
}
