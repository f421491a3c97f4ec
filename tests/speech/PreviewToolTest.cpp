#include "PreviewArguments.h"
#include "PreviewReport.h"
#include "Utf8ToUtf16.h"
#include "speech/SpeechGrammar.h"

#include <gtest/gtest.h>

#include <vector>

namespace ktx_preview {
namespace {

using board::speech::ValueKind;

std::optional<PreviewRequest> parse(std::vector<std::string_view> arguments) {
  return parsePreviewArguments(arguments);
}

TEST(PreviewArguments, TakesKindsInPortugueseOrEnglish) {
  const struct {
    std::string_view name;
    ValueKind kind;
  } cases[] = {{"dinheiro", ValueKind::Money}, {"money", ValueKind::Money},     {"data", ValueKind::Date},
               {"date", ValueKind::Date},      {"hora", ValueKind::Time},      {"time", ValueKind::Time},
               {"cardinal", ValueKind::Cardinal}, {"numero", ValueKind::Number}, {"number", ValueKind::Number}};
  for (const auto& c : cases) {
    const auto request = parse({c.name, "1"});
    ASSERT_TRUE(request) << c.name;
    EXPECT_EQ(request->kind, c.kind) << c.name;
  }
}

TEST(PreviewArguments, DateFormatIsOptionalAndDefaultsToDayMonthYear) {
  const auto plain = parse({"data", "7/9/2024"});
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->dateFormat, u"d/m/y");
  const auto withFormat = parse({"data", "7/9", "d/m"});
  ASSERT_TRUE(withFormat);
  EXPECT_EQ(withFormat->value, u"7/9");
  EXPECT_EQ(withFormat->dateFormat, u"d/m");
}

TEST(PreviewArguments, RejectsBadUsage) {
  EXPECT_FALSE(parse({}));
  EXPECT_FALSE(parse({"cardinal"}));
  EXPECT_FALSE(parse({"cardinal", "1", "d/m", "extra"}));
  EXPECT_FALSE(parse({"moeda", "1"}));
  EXPECT_FALSE(parse({"CARDINAL", "1"}));
}

TEST(Utf8ToUtf16, DecodesWellFormedTextAndReplacesTheRest) {
  EXPECT_EQ(utf16Of("três"), u"três");
  EXPECT_EQ(utf16Of("\xF0\x9F\x98\x80"), u"\U0001F600");
  EXPECT_EQ(utf16Of("1\xFF" "2"), u"1\xFFFD" "2");
  EXPECT_EQ(utf16Of("\xC3"), u"\xFFFD");            // cut short
  EXPECT_EQ(utf16Of("\xC0\xAF"), u"\xFFFD");        // overlong
  EXPECT_EQ(utf16Of("\xED\xA0\x80"), u"\xFFFD");    // a surrogate
  EXPECT_EQ(utf16Of("\xF4\x90\x80\x80"), u"\xFFFD");  // beyond U+10FFFF
}

TEST(PreviewReport, PrintsWordsThenFilesOrTheReason) {
  using board::speech::compose;
  EXPECT_EQ(previewReport(compose(ValueKind::Time, u"13:05:09", u"")),
            "treze horas, cinco minutos e nove segundos\n"
            "treze.wav horas.wav (pausa) cinco.wav minutos.wav e.wav nove.wav segundos.wav\n");
  EXPECT_EQ(previewReport(compose(ValueKind::Time, u"25:00", u"")), "rejeitado: hora fora de 0 a 23\n");
}

}  // namespace
}  // namespace ktx_preview
