// SPDX-License-Identifier: BSD-3-Clause
#include "speech/CharacterCheck.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "speech/ReasonFormat.h"
#include "speech/RejectionTexts.h"
#include "text/TextCodec.h"

namespace board::speech {

namespace {

struct NamedCharacter {
  char32_t codePoint;
  std::string_view name;
};

// Characters that would read badly between quotes.
constexpr std::array<NamedCharacter, 5> kNamedCharacters = {{
    {U' ', "espaço em branco"},
    {U'\t', "tabulação"},
    {U'\n', "quebra de linha"},
    {U'\r', "quebra de linha"},
    {U'"', "aspas"},
}};

// Characters taken for allowed ones, a range of them sharing a name; `first` stands for `asciiOfFirst`.
struct LookAlike {
  char32_t first;
  char32_t last;
  std::string_view name;
  char asciiOfFirst;
  std::string_view advice;  // {} takes the ASCII character
};

constexpr std::string_view kUseHyphen = "use o hífen '{}'";

constexpr std::array<LookAlike, 16> kLookAlikes = {{
    {U'\u2212', U'\u2212', "sinal de menos tipográfico", '-', kUseHyphen},
    {U'\u2010', U'\u2010', "hífen tipográfico", '-', kUseHyphen},
    {U'\u2011', U'\u2011', "hífen inseparável", '-', kUseHyphen},
    {U'\u2012', U'\u2012', "traço de algarismo", '-', kUseHyphen},
    {U'\u2013', U'\u2013', "meia-risca", '-', kUseHyphen},
    {U'\u2014', U'\u2014', "travessão", '-', kUseHyphen},
    {U'\uFF0D', U'\uFF0D', "hífen de largura total", '-', kUseHyphen},
    {U'\uFF10', U'\uFF19', "algarismo de largura total", '0', "use o algarismo '{}'"},
    {U'\uFF0C', U'\uFF0C', "vírgula de largura total", ',', "use a vírgula '{}'"},
    {U'\u2044', U'\u2044', "barra de fração", '/', "use a barra '{}'"},
    {U'\u2215', U'\u2215', "barra de divisão", '/', "use a barra '{}'"},
    {U'\uFF0F', U'\uFF0F', "barra de largura total", '/', "use a barra '{}'"},
    {U'\u2236', U'\u2236', "sinal de razão", ':', "use os dois-pontos '{}'"},
    {U'\uFF1A', U'\uFF1A', "dois-pontos de largura total", ':', "use os dois-pontos '{}'"},
    {U'\u00A0', U'\u00A0', "espaço não separável", ' ', {}},
    {U'\u202F', U'\u202F', "espaço estreito não separável", ' ', {}},
}};

// Printable Latin-1 survives the trip to the 8-bit buffer (Windows-1252) unchanged.
bool isQuotable(char32_t codePoint) {
  return (codePoint >= 0x21 && codePoint <= 0x7E) || (codePoint >= 0xA1 && codePoint <= 0xFF);
}

using text::utf8Of;

std::string codeOf(char32_t codePoint) {
  std::array<char, 16> code{};
  std::snprintf(code.data(), code.size(), "U+%04X", static_cast<unsigned>(codePoint));
  return code.data();
}

bool isAllowed(char16_t unit, std::string_view allowed) {
  return unit < 0x80 && allowed.find(static_cast<char>(unit)) != std::string_view::npos;
}

std::string describeLookAlike(const LookAlike& lookAlike, const InvalidCharacter& character, std::string_view allowed) {
  std::string reason = formatReason(texts::kLookAlike, {std::to_string(character.position), utf8Of(character.codePoint),
                                                        lookAlike.name, codeOf(character.codePoint)});
  const char instead = static_cast<char>(lookAlike.asciiOfFirst + (character.codePoint - lookAlike.first));
  if (!lookAlike.advice.empty() && allowed.find(instead) != std::string_view::npos)
    reason += ": " + formatReason(lookAlike.advice, {std::string_view(&instead, 1)});
  return reason;
}

}  // namespace

std::optional<InvalidCharacter> firstInvalidCharacter(std::u16string_view text, std::string_view allowed) {
  // Every allowed character is one code unit, so the position counts the units before it.
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    if (isAllowed(unit, allowed)) continue;
    std::size_t units = 0;
    return InvalidCharacter{i, i + 1, text::codePointAt(text, i, units)};
  }
  return std::nullopt;
}

std::string invalidCharacterReason(const InvalidCharacter& character, std::string_view allowed) {
  const std::string at = " na posição " + std::to_string(character.position);
  for (const NamedCharacter& named : kNamedCharacters)
    if (named.codePoint == character.codePoint) return std::string(named.name) + at;
  const auto lookAlike = std::find_if(kLookAlikes.begin(), kLookAlikes.end(), [&](const LookAlike& l) {
    return character.codePoint >= l.first && character.codePoint <= l.last;
  });
  if (lookAlike != kLookAlikes.end()) return describeLookAlike(*lookAlike, character, allowed);
  if (isQuotable(character.codePoint))
    return std::string(texts::kUnknownCharacter) + " \"" + utf8Of(character.codePoint) + "\"" + at;
  return std::string(texts::kUnknownCharacter) + " " + codeOf(character.codePoint) + at;
}

std::string asciiOf(std::u16string_view text) {
  std::string ascii;
  ascii.reserve(text.size());
  for (char16_t unit : text) ascii += static_cast<char>(unit & 0x7F);
  return ascii;
}

}  // namespace board::speech
