// SPDX-License-Identifier: BSD-3-Clause
#include "SpeechTestSupport.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace board::speech {
namespace {

struct Rejection {
  ValueKind kind;
  std::u16string_view text;
  std::u16string_view format;
  const char* reason;  // a part of the reason that names the problem
};

// Each code point of a UTF-8 text, or nullopt when it is not well-formed.
std::optional<std::u32string> codePointsOf(std::string_view utf8) {
  std::u32string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    const std::size_t length = lead < 0x80           ? 1
                               : (lead >> 5) == 0x6  ? 2
                               : (lead >> 4) == 0xE  ? 3
                               : (lead >> 3) == 0x1E ? 4
                                                     : 0;
    if (length == 0 || i + length > utf8.size()) return std::nullopt;
    char32_t codePoint = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(utf8[i + k]);
      if ((next & 0xC0) != 0x80) return std::nullopt;
      codePoint = (codePoint << 6) | (next & 0x3F);
    }
    out += codePoint;
    i += length;
  }
  return out;
}

// Printable ASCII and Latin-1: what the 8-bit (Windows-1252) buffer holds unchanged.
bool fitsAnEightBitBuffer(const std::string& utf8) {
  const auto codePoints = codePointsOf(utf8);
  if (!codePoints) return false;
  for (char32_t c : *codePoints)
    if (!((c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xFF))) return false;
  return true;
}

constexpr Rejection kRejections[] = {
    // Every kind: empty, blanks, signs, currency, letters.
    {ValueKind::Money, u"", u"", "valor vazio"},
    {ValueKind::Date, u"", u"d/m/y", "valor vazio"},
    {ValueKind::Time, u"", u"", "valor vazio"},
    {ValueKind::Cardinal, u"", u"", "valor vazio"},
    {ValueKind::Number, u"", u"", "valor vazio"},
    {ValueKind::Cardinal, u" 5", u"", "espaço em branco na posição 1"},
    {ValueKind::Cardinal, u"5 ", u"", "espaço em branco na posição 2"},
    {ValueKind::Cardinal, u"+5", u"", "caractere inválido \"+\" na posição 1"},
    {ValueKind::Cardinal, u"1e3", u"", "caractere inválido \"e\" na posição 2"},
    {ValueKind::Money, u"R$5", u"", "caractere inválido \"R\" na posição 1"},
    {ValueKind::Money, u"5\tR", u"", "tabulação na posição 2"},
    {ValueKind::Number, u"1\"2", u"", "aspas na posição 2"},
    {ValueKind::Cardinal, u"1ç", u"", "caractere inválido \"ç\" na posição 2"},
    // Code units a GUI can hand over: anything outside Latin-1 is told by its code.
    {ValueKind::Cardinal,
     std::u16string_view(u"1\0"
                         "2",
                         3),
     u"", "U+0000 na posição 2"},
    {ValueKind::Cardinal, u"1\xD800", u"", "U+D800 na posição 2"},
    {ValueKind::Cardinal,
     u"\xDC00"
     "1",
     u"", "U+DC00 na posição 1"},
    {ValueKind::Number, u"12\U0001F600", u"", "U+1F600 na posição 3"},
    {ValueKind::Cardinal, u"\x0661\x0662", u"", "U+0661 na posição 1"},
    {ValueKind::Money, u"5\x20AC", u"", "U+20AC na posição 2"},
    // Cardinal.
    {ValueKind::Cardinal, u"1.000", u"", "caractere inválido \".\" na posição 2"},
    {ValueKind::Cardinal, u"1.5", u"", "caractere inválido \".\" na posição 2: use a vírgula como separador decimal"},
    {ValueKind::Cardinal, u"1,", u"", "falta a parte decimal"},
    {ValueKind::Cardinal, u",5", u"", "falta a parte inteira"},
    {ValueKind::Cardinal, u"-,5", u"", "falta a parte inteira"},
    {ValueKind::Cardinal, u"--5", u"", "sinal \"-\" fora do início, na posição 2"},
    {ValueKind::Cardinal, u"5-", u"", "sinal \"-\" fora do início, na posição 2"},
    {ValueKind::Cardinal, u"-", u"", "falta o número depois do sinal"},
    {ValueKind::Cardinal, u"1,2,3", u"", "mais de uma vírgula, na posição 4"},
    {ValueKind::Cardinal, u"1000000000000", u"", "parte inteira maior que 999999999999"},
    {ValueKind::Cardinal, u"-1000000000000,5", u"", "parte inteira maior"},
    // Money.
    {ValueKind::Money, u"12.34", u"", "caractere inválido \".\" na posição 3"},
    {ValueKind::Money, u"1,234", u"", "mais de duas casas decimais"},
    {ValueKind::Money, u"1,", u"", "falta a parte decimal"},
    {ValueKind::Money, u",50", u"", "falta a parte inteira"},
    {ValueKind::Money, u"1000000000000", u"", "parte inteira maior"},
    {ValueKind::Money, u"5-", u"", "sinal \"-\" fora do início"},
    // Date.
    {ValueKind::Date, u"31/02/2020", u"d/m/y", "dia fora de 1 a 29 em fevereiro de 2020"},
    {ValueKind::Date, u"31/04/2021", u"d/m/y", "dia fora de 1 a 30 em abril de 2021"},
    {ValueKind::Date, u"0/1/2020", u"d/m/y", "dia fora de 1 a 31 em janeiro de 2020"},
    {ValueKind::Date, u"1/13/2020", u"d/m/y", "mês fora de 1 a 12"},
    {ValueKind::Date, u"1/0/2020", u"d/m/y", "mês fora de 1 a 12"},
    {ValueKind::Date, u"13/1", u"m/d", "mês fora de 1 a 12"},
    {ValueKind::Date, u"1234,56", u"d/m/y", "caractere inválido \",\" na posição 5"},
    {ValueKind::Date, u"12-12-2000", u"d/m/y", "caractere inválido \"-\" na posição 3"},
    {ValueKind::Date, u"12.12.2000", u"d/m/y", "caractere inválido \".\" na posição 3"},
    {ValueKind::Date, u"12/12", u"d/m/y", "a data deve ter 3 campos separados por \"/\" (formato d/m/y)"},
    {ValueKind::Date, u"12/12/2000", u"d/m", "a data deve ter 2 campos separados por \"/\" (formato d/m)"},
    {ValueKind::Date, u"1/1/999", u"d/m/y", "ano deve ter 2 ou 4 dígitos"},
    {ValueKind::Date, u"1/1/1", u"d/m/y", "ano deve ter 2 ou 4 dígitos"},
    {ValueKind::Date, u"1/1/20201", u"m/d/y", "ano deve ter 2 ou 4 dígitos"},
    {ValueKind::Date, u"1/1/0999", u"d/m/y", "ano fora de 1000 a 9999"},
    {ValueKind::Date, u"001/1/2000", u"d/m/y", "campo do dia com mais de 2 dígitos"},
    {ValueKind::Date, u"1/001/2000", u"d/m/y", "campo do mês com mais de 2 dígitos"},
    {ValueKind::Date, u"1//2000", u"d/m/y", "campo do mês vazio"},
    {ValueKind::Date, u"1/1/", u"d/m/y", "campo do ano vazio"},
    {ValueKind::Date, u"/1", u"d/m", "campo do dia vazio"},
    {ValueKind::Date, u"1/1/2000", u"y/m/d", "formato de data desconhecido"},
    {ValueKind::Date, u"1/1/2000", u"D/M/Y", "formato de data desconhecido"},
    {ValueKind::Date, u"1/1/2000", u"", "formato de data desconhecido"},
    {ValueKind::Date, u"1/1/2000", u"d/m/y ", "formato de data desconhecido"},
    // Time.
    {ValueKind::Time, u"24:00", u"", "hora fora de 0 a 23"},
    {ValueKind::Time, u"25:00", u"", "hora fora de 0 a 23"},
    {ValueKind::Time, u"12:60", u"", "minutos fora de 0 a 59"},
    {ValueKind::Time, u"12:00:60", u"", "segundos fora de 0 a 59"},
    {ValueKind::Time, u"12:5", u"", "campo dos minutos deve ter 2 dígitos"},
    {ValueKind::Time, u"12:000", u"", "campo dos minutos deve ter 2 dígitos"},
    {ValueKind::Time, u"12:00:5", u"", "campo dos segundos deve ter 2 dígitos"},
    {ValueKind::Time, u"123:00", u"", "campo da hora com mais de 2 dígitos"},
    {ValueKind::Time, u":30", u"", "campo da hora vazio"},
    {ValueKind::Time, u"12:", u"", "campo dos minutos vazio"},
    {ValueKind::Time, u"12", u"", "a hora deve ter o formato hh:mm ou hh:mm:ss"},
    {ValueKind::Time, u"12:00:00:00", u"", "a hora deve ter o formato hh:mm ou hh:mm:ss"},
    {ValueKind::Time, u"12.30", u"", "caractere inválido \".\" na posição 3"},
    {ValueKind::Time, u"12h30", u"", "caractere inválido \"h\" na posição 3"},
    // Number.
    {ValueKind::Number, u"1.5", u"", "caractere inválido \".\" na posição 2"},
    {ValueKind::Number, u"1 5", u"", "espaço em branco na posição 2"},
    {ValueKind::Number, u"*1", u"", "caractere inválido \"*\" na posição 1"},
    {ValueKind::Number, u"1#", u"", "caractere inválido \"#\" na posição 2"},
    {ValueKind::Number, u"+1", u"", "caractere inválido \"+\" na posição 1"},
    {ValueKind::Number, u"-", u"", "nenhum dígito"},
    {ValueKind::Number, u"/,-", u"", "nenhum dígito"},
    // Not a kind at all.
    {static_cast<ValueKind>(99), u"1", u"", "tipo de valor desconhecido"},
};

TEST(Rejection, NamesTheProblemAndPlaysNothing) {
  for (const Rejection& r : kRejections) {
    const Composition composition = compose(r.kind, r.text, r.format);
    EXPECT_FALSE(composition.accepted) << r.reason;
    EXPECT_TRUE(composition.phrases.empty()) << r.reason;
    EXPECT_NE(composition.reason.find(r.reason), std::string::npos)
        << "expected \"" << r.reason << "\" in \"" << composition.reason << "\"";
    EXPECT_TRUE(fitsAnEightBitBuffer(composition.reason)) << composition.reason;
    EXPECT_EQ(wordsOf(composition), "");
  }
}

struct LookAlike {
  ValueKind kind;
  std::u16string_view text;
  const char* reason;  // all of it
};

// Characters a person takes for allowed ones: named, and the one to type instead when the kind takes it.
constexpr LookAlike kLookAlikes[] = {
    {ValueKind::Cardinal,
     u"\x2212"
     "5",
     "na posição 1 há '\u2212' (sinal de menos tipográfico, U+2212): use o hífen '-'"},
    {ValueKind::Money,
     u"1\x2013"
     "2",
     "na posição 2 há '\u2013' (meia-risca, U+2013): use o hífen '-'"},
    {ValueKind::Number,
     u"12\x2014"
     "3",
     "na posição 3 há '\u2014' (travessão, U+2014): use o hífen '-'"},
    {ValueKind::Date,
     u"12\x2212"
     "12",
     "na posição 3 há '\u2212' (sinal de menos tipográfico, U+2212)"},
    {ValueKind::Cardinal, u"\xFF11",
     "na posição 1 há '\uFF11' (algarismo de largura total, U+FF11): use o algarismo '1'"},
    {ValueKind::Time, u"1\xFF19:00",
     "na posição 2 há '\uFF19' (algarismo de largura total, U+FF19): use o algarismo '9'"},
    {ValueKind::Money,
     u"1\xFF0C"
     "50",
     "na posição 2 há '\uFF0C' (vírgula de largura total, U+FF0C): use a vírgula ','"},
    {ValueKind::Date,
     u"1\x2044"
     "2",
     "na posição 2 há '\u2044' (barra de fração, U+2044): use a barra '/'"},
    {ValueKind::Time,
     u"12\xFF1A"
     "30",
     "na posição 3 há '\uFF1A' (dois-pontos de largura total, U+FF1A): use os dois-pontos ':'"},
    {ValueKind::Money,
     u"1\xA0"
     "000",
     "na posição 2 há '\u00A0' (espaço não separável, U+00A0)"},
    {ValueKind::Cardinal,
     u"1\x202F"
     "000",
     "na posição 2 há '\u202F' (espaço estreito não separável, U+202F)"},
    {ValueKind::Cardinal, u"1.000",
     "caractere inválido \".\" na posição 2: não se usa ponto como separador de milhares"},
    {ValueKind::Money, u"12.345,67",
     "caractere inválido \".\" na posição 3: não se usa ponto como separador de milhares"},
    {ValueKind::Money, u"1.000.000",
     "caractere inválido \".\" na posição 2: não se usa ponto como separador de milhares"},
    {ValueKind::Money, u"12.34", "caractere inválido \".\" na posição 3: use a vírgula como separador decimal"},
    {ValueKind::Cardinal, u"1.0000", "caractere inválido \".\" na posição 2: use a vírgula como separador decimal"},
    {ValueKind::Number, u"1.000", "caractere inválido \".\" na posição 2"},
};

TEST(Rejection, NamesALookAlikeForAPerson) {
  for (const LookAlike& l : kLookAlikes) {
    const Composition composition = compose(l.kind, l.text, u"d/m/y");
    EXPECT_FALSE(composition.accepted) << l.reason;
    EXPECT_EQ(composition.reason, l.reason);
    // Only the character itself may lack a place in the 8-bit buffer, which shows it as '?'.
    constexpr std::string_view kQuoteOpens = "há '";
    std::string rest = composition.reason;
    if (const auto open = rest.find(kQuoteOpens); open != std::string::npos) {
      const auto from = open + kQuoteOpens.size();
      rest.erase(from, rest.find('\'', from) - from);
    }
    EXPECT_TRUE(fitsAnEightBitBuffer(rest)) << composition.reason;
  }
}

TEST(Rejection, AValueLongerThanTheLimitIsRefusedWhateverItsKind) {
  const std::u16string longest(kMaxValue_chars, u'7');
  EXPECT_TRUE(compose(ValueKind::Number, longest, u"").accepted);
  for (const ValueKind kind :
       {ValueKind::Money, ValueKind::Date, ValueKind::Time, ValueKind::Cardinal, ValueKind::Number}) {
    const Composition refused = compose(kind, longest + u'7', u"d/m/y");
    EXPECT_FALSE(refused.accepted);
    EXPECT_EQ(refused.reason, "valor longo demais (1001 caracteres; o máximo é 1000)");
  }
  EXPECT_FALSE(compose(ValueKind::Number, std::u16string(1'000'000, u'1'), u"").accepted) << "days of audio";
}

TEST(Rejection, TheFormatMattersOnlyForDates) {
  EXPECT_TRUE(compose(ValueKind::Cardinal, u"5", u"nada").accepted);
  EXPECT_TRUE(compose(ValueKind::Time, u"10:00", u"").accepted);
}

}  // namespace
}  // namespace board::speech
