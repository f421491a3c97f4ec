#include "speech/CharacterCheck.h"

#include <array>
#include <cstdio>

namespace board::speech {

namespace {

struct NamedCharacter {
  char32_t codePoint;
  std::string_view name;
};

// Characters that would read badly between quotes.
constexpr std::array<NamedCharacter, 6> kNamedCharacters = {{
    {U' ', "espaço em branco"},
    {U'\u00A0', "espaço em branco"},
    {U'\t', "tabulação"},
    {U'\n', "quebra de linha"},
    {U'\r', "quebra de linha"},
    {U'"', "aspas"},
}};

bool isHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Printable Latin-1 survives the trip to the 8-bit buffer (Windows-1252) unchanged.
bool isQuotable(char32_t codePoint) {
  return (codePoint >= 0x21 && codePoint <= 0x7E) || (codePoint >= 0xA1 && codePoint <= 0xFF);
}

std::string utf8Of(char32_t latin1) {
  std::string out;
  if (latin1 < 0x80) {
    out += static_cast<char>(latin1);
  } else {
    out += static_cast<char>(0xC0 | (latin1 >> 6));
    out += static_cast<char>(0x80 | (latin1 & 0x3F));
  }
  return out;
}

std::string describe(char32_t codePoint) {
  for (const NamedCharacter& named : kNamedCharacters)
    if (named.codePoint == codePoint) return std::string(named.name);
  if (isQuotable(codePoint)) return "caractere inválido \"" + utf8Of(codePoint) + "\"";
  std::array<char, 16> code{};
  std::snprintf(code.data(), code.size(), "U+%04X", static_cast<unsigned>(codePoint));
  return std::string("caractere inválido ") + code.data();
}

bool isAllowed(char16_t unit, std::string_view allowed) {
  return unit < 0x80 && allowed.find(static_cast<char>(unit)) != std::string_view::npos;
}

}  // namespace

std::optional<std::string> invalidCharacterReason(std::u16string_view text, std::string_view allowed) {
  std::size_t position = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    ++position;
    const char16_t unit = text[i];
    if (isAllowed(unit, allowed)) continue;
    char32_t codePoint = unit;
    if (isHighSurrogate(unit) && i + 1 < text.size() && isLowSurrogate(text[i + 1]))
      codePoint = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (text[i + 1] - 0xDC00);
    return describe(codePoint) + " na posição " + std::to_string(position);
  }
  return std::nullopt;
}

std::string asciiOf(std::u16string_view text) {
  std::string ascii;
  ascii.reserve(text.size());
  for (char16_t unit : text) ascii += static_cast<char>(unit & 0x7F);
  return ascii;
}

}  // namespace board::speech
