// SPDX-License-Identifier: BSD-3-Clause
#include "SpeechTestSupport.h"

#include <gtest/gtest.h>

namespace board::speech {
namespace {

using testing::Spoken;
using testing::spoken;

TEST(Cardinal, SpeaksTheDocumentedExamples) {
  const Spoken cases[] = {
      {"0", "zero"},
      {"21", "vinte e um"},
      {"100", "cem"},
      {"101", "cento e um"},
      {"1000", "mil"},
      {"1001", "mil e um"},
      {"1234", "mil duzentos e trinta e quatro"},
      {"2026", "dois mil e vinte e seis"},
      {"1000001", "um milhão e um"},
      {"1201000", "um milhão, duzentos e um mil"},
      {"-5", "menos cinco"},
      {"12,5", "doze vírgula cinco"},
  };
  for (const auto& c : cases) EXPECT_EQ(spoken(ValueKind::Cardinal, c.input), c.words) << c.input;
}

TEST(Cardinal, BuildsGroupsOfThreeDigits) {
  const Spoken cases[] = {
      {"3", "três"},
      {"14", "catorze"},
      {"16", "dezesseis"},
      {"19", "dezenove"},
      {"20", "vinte"},
      {"99", "noventa e nove"},
      {"110", "cento e dez"},
      {"115", "cento e quinze"},
      {"199", "cento e noventa e nove"},
      {"200", "duzentos"},
      {"201", "duzentos e um"},
      {"555", "quinhentos e cinquenta e cinco"},
      {"999", "novecentos e noventa e nove"},
  };
  for (const auto& c : cases) EXPECT_EQ(spoken(ValueKind::Cardinal, c.input), c.words) << c.input;
}

// "e" between groups only before the last non-zero one, and only when it is below 100 or whole hundreds.
TEST(Cardinal, JoinsScalesWithEOnlyBeforeASimpleLastGroup) {
  const Spoken cases[] = {
      {"1100", "mil e cem"},
      {"1110", "mil cento e dez"},
      {"1200", "mil e duzentos"},
      {"1999", "mil novecentos e noventa e nove"},
      {"2000", "dois mil"},
      {"2020", "dois mil e vinte"},
      {"10000", "dez mil"},
      {"100000", "cem mil"},
      {"100100", "cem mil e cem"},
      {"101000", "cento e um mil"},
      {"999999", "novecentos e noventa e nove mil, novecentos e noventa e nove"},
      {"1000000", "um milhão"},
      {"1000100", "um milhão e cem"},
      {"1000101", "um milhão, cento e um"},
      {"1001000", "um milhão e mil"},
      {"1200000", "um milhão e duzentos mil"},
      {"2000000", "dois milhões"},
      {"2500000", "dois milhões e quinhentos mil"},
      {"21000000", "vinte e um milhões"},
      {"1000000000", "um bilhão"},
      {"1000000001", "um bilhão e um"},
      {"1200000000", "um bilhão e duzentos milhões"},
      {"1001001001", "um bilhão, um milhão, mil e um"},
      {"2000000000", "dois bilhões"},
      {"1234567890",
       "um bilhão, duzentos e trinta e quatro milhões, quinhentos e sessenta e sete mil, oitocentos e noventa"},
      {"999999999999",
       "novecentos e noventa e nove bilhões, novecentos e noventa e nove milhões, novecentos e noventa e nove mil, "
       "novecentos e noventa e nove"},
  };
  for (const auto& c : cases) EXPECT_EQ(spoken(ValueKind::Cardinal, c.input), c.words) << c.input;
}

TEST(Cardinal, ReadsSignsDecimalsAndLeadingZeros) {
  const Spoken cases[] = {
      {"007", "sete"},
      {"0000000000000001000", "mil"},
      {"12,05", "doze vírgula zero cinco"},
      {"0,00", "zero vírgula zero zero"},
      {"-1234,5", "menos mil duzentos e trinta e quatro vírgula cinco"},
      {"-0,5", "menos zero vírgula cinco"},
      {"-0", "zero"},
      {"-0,00", "zero vírgula zero zero"},
      {"-999999999999",
       "menos novecentos e noventa e nove bilhões, novecentos e noventa e nove milhões, novecentos e "
       "noventa e nove mil, novecentos e noventa e nove"},
  };
  for (const auto& c : cases) EXPECT_EQ(spoken(ValueKind::Cardinal, c.input), c.words) << c.input;
}

TEST(Cardinal, LongInputsAreSpokenOrRejectedWithoutTrouble) {
  const std::u16string zeros(kMaxValue_chars - 2, u'0');
  EXPECT_EQ(wordsOf(compose(ValueKind::Cardinal, zeros + u"21", u"")), "vinte e um");
  EXPECT_FALSE(compose(ValueKind::Cardinal, std::u16string(kMaxValue_chars, u'9'), u"").accepted);
  const Composition decimals = compose(ValueKind::Cardinal, u"1," + std::u16string(kMaxValue_chars - 2, u'7'), u"");
  ASSERT_TRUE(decimals.accepted);
  EXPECT_EQ(decimals.phrases.size(), kMaxValue_chars);
}

}  // namespace
}  // namespace board::speech
