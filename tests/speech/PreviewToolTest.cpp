// SPDX-License-Identifier: BSD-3-Clause
#include "PreviewArguments.h"
#include "PreviewReport.h"
#include "speech/SpeechGrammar.h"
#include "text/TextCodec.h"

#include <gtest/gtest.h>

#include <vector>

namespace ktx_preview {
namespace {

using board::speech::ValueKind;
using board::text::firstMalformedPosition;
using board::text::utf8ToUtf16;

std::optional<PreviewRequest> parse(std::vector<std::string_view> arguments) {
  return parsePreviewArguments(arguments);
}

TEST(PreviewArguments, TakesKindsInPortugueseOrEnglish) {
  const struct {
    std::string_view name;
    ValueKind kind;
  } cases[] = {{"dinheiro", ValueKind::Money},    {"money", ValueKind::Money},   {"data", ValueKind::Date},
               {"date", ValueKind::Date},         {"hora", ValueKind::Time},     {"time", ValueKind::Time},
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

TEST(PreviewArguments, TakesTheAudioOptionsAnywhere) {
  const auto request = parse({"--sinais", "sinais", "data", "7/9", "--wav", "fala.wav", "d/m"});
  ASSERT_TRUE(request);
  EXPECT_EQ(request->value, u"7/9");
  EXPECT_EQ(request->dateFormat, u"d/m");
  EXPECT_EQ(request->wavFile, "fala.wav");
  EXPECT_EQ(request->stockSigFolder, "sinais");
  const auto plain = parse({"cardinal", "1"});
  ASSERT_TRUE(plain);
  EXPECT_FALSE(plain->wavFile);
  EXPECT_FALSE(plain->stockSigFolder);
}

TEST(PreviewArguments, RejectsBadUsage) {
  EXPECT_FALSE(parse({}));
  EXPECT_FALSE(parse({"cardinal"}));
  EXPECT_FALSE(parse({"cardinal", "1", "d/m", "extra"}));
  EXPECT_FALSE(parse({"moeda", "1"}));
  EXPECT_FALSE(parse({"CARDINAL", "1"}));
  EXPECT_FALSE(parse({"cardinal", "1", "--wav"}));
  EXPECT_FALSE(parse({"cardinal", "1", "--sinais", "sinais"}));  // the folder serves only the audio
}

TEST(Utf8ToUtf16, DecodesWellFormedTextAndReplacesTheRest) {
  EXPECT_EQ(utf8ToUtf16("três"), u"três");
  EXPECT_EQ(utf8ToUtf16("\xF0\x9F\x98\x80"), u"\U0001F600");
  EXPECT_EQ(utf8ToUtf16("1\xFF"
                        "2"),
            u"1\xFFFD"
            "2");
  EXPECT_EQ(utf8ToUtf16("\xC3"), u"\xFFFD");              // cut short
  EXPECT_EQ(utf8ToUtf16("\xC0\xAF"), u"\xFFFD");          // overlong
  EXPECT_EQ(utf8ToUtf16("\xED\xA0\x80"), u"\xFFFD");      // a surrogate
  EXPECT_EQ(utf8ToUtf16("\xF4\x90\x80\x80"), u"\xFFFD");  // beyond U+10FFFF
}

TEST(Utf8ToUtf16, FindsTheFirstMalformedSequence) {
  EXPECT_EQ(firstMalformedPosition("três"), std::nullopt);
  EXPECT_EQ(firstMalformedPosition("\xEF\xBF\xBD"), std::nullopt);  // U+FFFD itself is well-formed
  EXPECT_EQ(firstMalformedPosition("1\xFF"
                                   "2"),
            2u);
  EXPECT_EQ(firstMalformedPosition("é\xC3"), 2u);
  EXPECT_EQ(firstMalformedPosition("12\xED\xA0\x80"), 3u);
}

TEST(PreviewReport, RefusesBadBytesByName) {
  const auto bad = parse({"cardinal",
                          "1\xFF"
                          "2"});
  ASSERT_TRUE(bad);
  EXPECT_EQ(previewReport(previewComposition(*bad)), "rejeitado: texto com bytes inválidos na posição 2\n");
  const auto replacement = parse({"cardinal", "1\xEF\xBF\xBD"});
  ASSERT_TRUE(replacement);
  EXPECT_EQ(previewReport(previewComposition(*replacement)), "rejeitado: caractere inválido U+FFFD na posição 2\n");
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
