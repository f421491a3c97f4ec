// SPDX-License-Identifier: BSD-3-Clause
#include "SpeechTestSupport.h"

#include <gtest/gtest.h>

namespace board::speech {
namespace {

using testing::Spoken;
using testing::spoken;

TEST(Number, ReadsOneCharacterAtATime) {
  const Spoken cases[] = {
      {"12/345-6,78", "um dois barra três quatro cinco traço seis vírgula sete oito"},
      {"0", "zero"},
      {"0123456789", "zero um dois três quatro cinco seis sete oito nove"},
      {"-1", "traço um"},
      {"1,,2//", "um vírgula vírgula dois barra barra"},
  };
  for (const auto& c : cases) EXPECT_EQ(spoken(ValueKind::Number, c.input), c.words) << c.input;
}

TEST(Number, ALongNumberGivesOnePhrasePerCharacter) {
  const Composition composition = compose(ValueKind::Number, std::u16string(kMaxValue_chars, u'5'), u"");
  ASSERT_TRUE(composition.accepted);
  EXPECT_EQ(composition.phrases.size(), kMaxValue_chars);
}

}  // namespace
}  // namespace board::speech
