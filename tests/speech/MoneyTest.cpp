// SPDX-License-Identifier: BSD-3-Clause
#include "SpeechTestSupport.h"

#include <gtest/gtest.h>

namespace board::speech {
namespace {

using testing::Spoken;
using testing::spoken;

TEST(Money, SpeaksTheDocumentedExamples) {
  const Spoken cases[] = {
      {"1234,56", "mil duzentos e trinta e quatro reais, e cinquenta e seis centavos"},
      {"0,01", "um centavo"},
      {"1", "um real"},
      {"2,5", "dois reais e cinquenta centavos"},
      {"1000000,00", "um milhão de reais"},
      {"1200000,00", "um milhão e duzentos mil reais"},
  };
  for (const auto& c : cases) EXPECT_EQ(spoken(ValueKind::Money, c.input), c.words) << c.input;
}

TEST(Money, LeavesOutAZeroPartAndAgreesInNumber) {
  const Spoken cases[] = {
      {"0", "zero real"},
      {"0,00", "zero real"},
      {"0,0", "zero real"},
      {"-0,00", "zero real"},
      {"1,00", "um real"},
      {"2", "dois reais"},
      {"0,5", "cinquenta centavos"},
      {"0,05", "cinco centavos"},
      {"00,10", "dez centavos"},
      {"1,01", "um real e um centavo"},
      {"007,1", "sete reais e dez centavos"},
      {"21,21", "vinte e um reais e vinte e um centavos"},
  };
  for (const auto& c : cases) EXPECT_EQ(spoken(ValueKind::Money, c.input), c.words) << c.input;
}

TEST(Money, SaysDeAfterWholeMillions) {
  const Spoken cases[] = {
      {"2000000", "dois milhões de reais"},
      {"1000000,01", "um milhão de reais, e um centavo"},
      {"1000001", "um milhão e um reais"},
      {"1001000", "um milhão e mil reais"},
      {"1000000000", "um bilhão de reais"},
      {"1200000000", "um bilhão e duzentos milhões de reais"},
      {"1000000001,50", "um bilhão e um reais, e cinquenta centavos"},
  };
  for (const auto& c : cases) EXPECT_EQ(spoken(ValueKind::Money, c.input), c.words) << c.input;
}

TEST(Money, PutsMenosBeforeTheWholeAmount) {
  const Spoken cases[] = {
      {"-1234,56", "menos mil duzentos e trinta e quatro reais, e cinquenta e seis centavos"},
      {"-0,50", "menos cinquenta centavos"},
      {"-1", "menos um real"},
      {"-3000000", "menos três milhões de reais"},
  };
  for (const auto& c : cases) EXPECT_EQ(spoken(ValueKind::Money, c.input), c.words) << c.input;
}

}  // namespace
}  // namespace board::speech
