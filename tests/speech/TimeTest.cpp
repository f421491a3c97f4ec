// SPDX-License-Identifier: BSD-3-Clause
#include "SpeechTestSupport.h"

#include <gtest/gtest.h>

namespace board::speech {
namespace {

using testing::Spoken;
using testing::spoken;

// Runs clock times through the grammar and checks the Portuguese wording, twice as joined words
// and once as the raw phrase list. The table cases go through spoken(), so an input the grammar
// refuses fails with its reason in the message.
TEST(Time, SpeaksTheDocumentedExamples) {
  const Spoken cases[] = {
      {"00:00", "zero hora"},
      {"01:01", "uma hora e um minuto"},
      {"13:05:09", "treze horas, cinco minutos e nove segundos"},
      {"12:00:30", "doze horas e trinta segundos"},
  };
  for (const auto& c : cases) EXPECT_EQ(spoken(ValueKind::Time, c.input), c.words) << c.input;
}

TEST(Time, HoursAreFeminineAndZeroPartsAreLeftOut) {
  // The hour is spoken even at zero, while zero minutes or seconds vanish. The last part is joined
  // by "e" and an earlier one by a comma.
  const Spoken cases[] = {
      {"00:00:00", "zero hora"},
      {"00:30", "zero hora e trinta minutos"},
      {"00:00:01", "zero hora e um segundo"},
      {"01:00", "uma hora"},
      {"02:00", "duas horas"},
      {"7:05", "sete horas e cinco minutos"},
      {"10:00:00", "dez horas"},
      {"12:01:01", "doze horas, um minuto e um segundo"},
      {"21:00", "vinte e uma horas"},
      {"22:22:22", "vinte e duas horas, vinte e dois minutos e vinte e dois segundos"},
      {"23:59:59", "vinte e três horas, cinquenta e nove minutos e cinquenta e nove segundos"},
  };
  for (const auto& c : cases) EXPECT_EQ(spoken(ValueKind::Time, c.input), c.words) << c.input;
}

TEST(Time, ThePauseIsAPhraseOfItsOwn) {
  const Composition composition = compose(ValueKind::Time, u"13:05:09", u"");
  // The pause takes the place where the joined words show a comma, after "horas"; the last join
  // stays the word "e".
  const std::vector<std::string_view> expected = {"treze",   "horas", kShortPause, "cinco",
                                                  "minutos", "e",     "nove",      "segundos"};
  EXPECT_EQ(composition.phrases, expected);
}

}  // namespace
}  // namespace board::speech
