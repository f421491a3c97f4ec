// SPDX-License-Identifier: BSD-3-Clause
#include "SpeechTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace board::speech {
namespace {

using testing::spoken;
using testing::SpokenDate;

TEST(Date, SpeaksTheDocumentedExamples) {
  const SpokenDate cases[] = {
      {"12/12/2000", "d/m/y", "doze de dezembro, de dois mil"},
      {"01/01/2026", "d/m/y", "primeiro de janeiro, de dois mil e vinte e seis"},
      {"7/9", "d/m", "sete de setembro"},
      {"3/1/05", "m/d/y", "primeiro de março, de dois mil e cinco"},
  };
  for (const auto& c : cases) EXPECT_EQ(spoken(ValueKind::Date, c.input, c.format), c.words) << c.input;
}

TEST(Date, ReadsEveryLayoutAndCentury) {
  const SpokenDate cases[] = {
      {"12/25/2024", "m/d/y", "vinte e cinco de dezembro, de dois mil e vinte e quatro"},
      {"05/07", "m/d", "sete de maio"},
      {"31/12/1999", "d/m/y", "trinta e um de dezembro, de mil novecentos e noventa e nove"},
      {"1/1/69", "d/m/y", "primeiro de janeiro, de mil novecentos e sessenta e nove"},
      {"31/12/68", "d/m/y", "trinta e um de dezembro, de dois mil e sessenta e oito"},
      {"1/1/00", "d/m/y", "primeiro de janeiro, de dois mil"},
      {"15/03/1000", "d/m/y", "quinze de março, de mil"},
      {"15/03/9999", "d/m/y", "quinze de março, de nove mil novecentos e noventa e nove"},
      {"30/04", "d/m", "trinta de abril"},
  };
  for (const auto& c : cases) EXPECT_EQ(spoken(ValueKind::Date, c.input, c.format), c.words) << c.input;
}

TEST(Date, KnowsLeapYears) {
  const SpokenDate cases[] = {
      {"29/02/2020", "d/m/y", "vinte e nove de fevereiro, de dois mil e vinte"},
      {"29/02/2000", "d/m/y", "vinte e nove de fevereiro, de dois mil"},
      {"29/02/96", "d/m/y", "vinte e nove de fevereiro, de mil novecentos e noventa e seis"},
      {"29/02", "d/m", "vinte e nove de fevereiro"},
      {"2/29", "m/d", "vinte e nove de fevereiro"},
      {"29/02/2019", "d/m/y", "rejeitado: dia fora de 1 a 28 em fevereiro de 2019"},
      {"29/02/1900", "d/m/y", "rejeitado: dia fora de 1 a 28 em fevereiro de 1900"},
      {"2/29/01", "m/d/y", "rejeitado: dia fora de 1 a 28 em fevereiro de 2001"},
      {"30/02", "d/m", "rejeitado: dia fora de 1 a 29 em fevereiro"},
  };
  for (const auto& c : cases) EXPECT_EQ(spoken(ValueKind::Date, c.input, c.format), c.words) << c.input;
}

TEST(Date, NamesTheMonthsInOrder) {
  const char* months[] = {"janeiro", "fevereiro", "março",    "abril",   "maio",     "junho",
                          "julho",   "agosto",    "setembro", "outubro", "novembro", "dezembro"};
  for (int month = 1; month <= 12; ++month)
    EXPECT_EQ(spoken(ValueKind::Date, "2/" + std::to_string(month), "d/m"),
              std::string("dois de ") + months[month - 1]);
}

}  // namespace
}  // namespace board::speech
