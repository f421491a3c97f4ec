// SPDX-License-Identifier: BSD-3-Clause
// Helpers shared by the grammar tests.
#pragma once

#include "speech/SpeechGrammar.h"

#include <string>
#include <string_view>

namespace board::speech::testing {

struct Spoken {
  const char* input;
  const char* words;
};

struct SpokenDate {
  const char* input;
  const char* format;
  const char* words;
};

// Test inputs are ASCII; UTF-16 is built code unit by code unit.
inline std::u16string u16(std::string_view ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// The words, or "rejeitado: <reason>" so that a failing case shows why.
inline std::string spoken(ValueKind kind, std::string_view input, std::string_view format = "d/m/y") {
  const Composition composition = compose(kind, u16(input), u16(format));
  return composition.accepted ? wordsOf(composition) : "rejeitado: " + composition.reason;
}

}  // namespace board::speech::testing
