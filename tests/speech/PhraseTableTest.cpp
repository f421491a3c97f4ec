// SPDX-License-Identifier: BSD-3-Clause
#include "SpeechTestSupport.h"
#include "speech/PhraseTable.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace board::speech {
namespace {

// The words the stock-signal folder must hold, as the grammar's rules list them.
constexpr std::string_view kRequiredWords[] = {
    "zero",         "um",         "dois",       "três",       "quatro",       "cinco",      "seis",
    "sete",         "oito",       "nove",       "dez",        "onze",         "doze",       "treze",
    "catorze",      "quinze",     "dezesseis",  "dezessete",  "dezoito",      "dezenove",   "vinte",
    "trinta",       "quarenta",   "cinquenta",  "sessenta",   "setenta",      "oitenta",    "noventa",
    "cem",          "cento",      "duzentos",   "trezentos",  "quatrocentos", "quinhentos", "seiscentos",
    "setecentos",   "oitocentos", "novecentos", "uma",        "duas",         "duzentas",   "trezentas",
    "quatrocentas", "quinhentas", "seiscentas", "setecentas", "oitocentas",   "novecentas", "e",
    "mil",          "milhão",     "milhões",    "bilhão",     "bilhões",      "menos",      "vírgula",
    "de",           "real",       "reais",      "centavo",    "centavos",     "janeiro",    "fevereiro",
    "março",        "abril",      "maio",       "junho",      "julho",        "agosto",     "setembro",
    "outubro",      "novembro",   "dezembro",   "primeiro",   "hora",         "horas",      "minuto",
    "minutos",      "segundo",    "segundos",   "barra",      "traço"};

TEST(PhraseTable, HoldsEveryRequiredWordOnce) {
  std::multiset<std::string_view> texts;
  for (const PhraseInfo& phrase : allPhrases()) texts.insert(phrase.text);
  for (const std::string_view word : kRequiredWords) EXPECT_EQ(texts.count(word), 1u) << word;
  EXPECT_EQ(allPhrases().size(), std::size(kRequiredWords)) << "a phrase the grammar never needs";
}

TEST(PhraseTable, StemsAreUniqueLowerCaseAsciiAndFindable) {
  std::set<std::string_view> stems;
  for (const PhraseInfo& phrase : allPhrases()) {
    EXPECT_TRUE(stems.insert(phrase.stem).second) << "duplicate stem " << phrase.stem;
    EXPECT_FALSE(phrase.stem.empty());
    for (char c : phrase.stem) EXPECT_TRUE(c >= 'a' && c <= 'z') << phrase.stem;
    EXPECT_EQ(findPhrase(phrase.stem), &phrase);
  }
  EXPECT_EQ(findPhrase("três"), nullptr);
  EXPECT_EQ(findPhrase(""), nullptr);
  EXPECT_EQ(findPhrase(","), nullptr);
  EXPECT_EQ(findPhrase("milhao")->text, "milhão");
}

// Sweeps many values of every kind: each phrase composed must be a file of the table.
TEST(PhraseTable, HoldsEveryPhraseTheGrammarEmits) {
  std::set<std::string_view> emitted;
  const auto collect = [&emitted](ValueKind kind, const std::string& text, std::string_view format = "d/m/y") {
    const Composition composition = compose(kind, testing::u16(text), testing::u16(format));
    ASSERT_TRUE(composition.accepted) << text << ": " << composition.reason;
    emitted.insert(composition.phrases.begin(), composition.phrases.end());
  };
  for (int n = 0; n <= 2100; ++n) collect(ValueKind::Cardinal, std::to_string(n));
  for (const char* big : {"-1000000,5", "2000000", "1000000000", "3000000000", "999999999999"})
    collect(ValueKind::Cardinal, big);
  for (const char* amount : {"0", "1", "2", "0,01", "0,02", "-1000000,5"}) collect(ValueKind::Money, amount);
  for (int h = 0; h < 24; ++h)
    for (int m = 0; m < 60; ++m)
      collect(ValueKind::Time, std::to_string(h) + ":" + (m < 10 ? "0" : "") + std::to_string(m) + ":" +
                                   (m < 10 ? "0" : "") + std::to_string(m));
  for (int m = 1; m <= 12; ++m)
    for (int d = 1; d <= 28; ++d) collect(ValueKind::Date, std::to_string(d) + "/" + std::to_string(m) + "/2024");
  collect(ValueKind::Number, "0123456789/,-");

  emitted.erase(kShortPause);
  for (const std::string_view stem : emitted) EXPECT_NE(findPhrase(stem), nullptr) << stem;
}

}  // namespace
}  // namespace board::speech
