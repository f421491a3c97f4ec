// SPDX-License-Identifier: BSD-3-Clause
#include "CarrierText.h"

#include <array>
#include <utility>

namespace phrase_voice {

namespace {

// Splits a line into the text before, inside and after one pair of braces, then joins the three
// parts into SSML with a named mark on each side of the middle one. Parsing keeps the text raw,
// and escaping happens only while the SSML is built, so each part is escaped once.
struct Escape {
  char character;
  std::string_view entity;
};
constexpr std::array<Escape, 5> kXmlEscapes = {{
    {'&', "&amp;"},
    {'<', "&lt;"},
    {'>', "&gt;"},
    {'"', "&quot;"},
    {'\'', "&apos;"},
}};

std::string escaped(std::string_view text) {
  std::string out;
  for (const char c : text) {
    std::string_view replacement;
    for (const Escape& escape : kXmlEscapes)
      if (escape.character == c) replacement = escape.entity;
    // An empty replacement means the character has no entity. The output is not scanned again, so
    // "&lt;" in the text becomes "&amp;lt;".
    if (replacement.empty())
      out += c;
    else
      out += replacement;
  }
  return out;
}

bool hasText(std::string_view text) { return text.find_first_not_of(" \t") != std::string_view::npos; }

}  // namespace

std::optional<CarrierText> parseCarrier(std::string_view line, std::string& error) {
  const std::size_t open = line.find('{');
  const std::size_t close = line.find('}');
  if (open == std::string_view::npos && close == std::string_view::npos) {
    if (!hasText(line)) {
      error = "no text";
      return std::nullopt;
    }
    return CarrierText{{}, std::string(line), {}};
  }
  // Refuses "a {b", "}a{" and "{a} {b}"; the later searches run only when both braces were found.
  if (open == std::string_view::npos || close == std::string_view::npos || close < open ||
      line.find('{', open + 1) != std::string_view::npos || line.find('}', close + 1) != std::string_view::npos) {
    error = "the phrase must be between one '{' and one '}'";
    return std::nullopt;
  }
  // In "mil {e} duzentos" open is 4 and close is 6, giving "mil ", "e" and " duzentos": the outer
  // spaces stay with the carrier.
  CarrierText carrier{std::string(line.substr(0, open)), std::string(line.substr(open + 1, close - open - 1)),
                      std::string(line.substr(close + 1))};
  if (!hasText(carrier.phrase)) {
    error = "nothing between '{' and '}'";
    return std::nullopt;
  }
  return carrier;
}

std::string carrierSsml(const CarrierText& carrier) {
  std::string ssml = "<speak>";
  ssml += escaped(carrier.before);
  ssml += "<mark name=\"" + std::string(kPhraseStartMark) + "\"/>";
  ssml += escaped(carrier.phrase);
  ssml += "<mark name=\"" + std::string(kPhraseEndMark) + "\"/>";
  ssml += escaped(carrier.after);
  ssml += "</speak>";
  return ssml;
}

}  // namespace phrase_voice
