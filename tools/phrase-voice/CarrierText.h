// SPDX-License-Identifier: BSD-3-Clause
// A phrase is said inside a carrier sentence, so that it comes out as it is said within a value
// (a conjunction unstressed, no sentence-final fall): "mil {e} duzentos" says "mil e duzentos"
// and keeps "e". Without brackets the whole text is the phrase.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace phrase_voice {

struct CarrierText {
  std::string before;  // said, then cut away
  std::string phrase;  // what is kept
  std::string after;   // said, then cut away
};

// nullopt, with the reason in `error`, for unbalanced or repeated brackets or an empty phrase.
std::optional<CarrierText> parseCarrier(std::string_view line, std::string& error);

inline constexpr std::string_view kPhraseStartMark = "inicio";
inline constexpr std::string_view kPhraseEndMark = "fim";

// SSML for espeak-ng: the carrier's text escaped, the phrase between two marks.
std::string carrierSsml(const CarrierText& carrier);

}  // namespace phrase_voice
