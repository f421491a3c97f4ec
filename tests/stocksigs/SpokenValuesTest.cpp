// SPDX-License-Identifier: BSD-3-Clause
// The built stock-signal set as a caller hears it: every phrase at one level, the conjunction as
// [i], and values of every kind at a telephone level, even from word to word, paused where a
// reader breathes and no slower than espeak-ng reading the same sentence at once.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "driver/Utterance.h"
#include "loudness/ActiveSpeechLevel.h"
#include "prompts/PhraseStore.h"
#include "prompts/PromptFile.h"
#include "speech/SpeechGrammar.h"
#include "support/TempFolder.h"

namespace board {
namespace {

namespace fs = std::filesystem;

const fs::path kBuiltSet = KTX_BUILT_STOCKSIGS;
const fs::path kPhraseVoice = KTX_PHRASE_VOICE;

// What tools/make-stocksigs.sh brings every phrase to.
constexpr double kPhraseLevel_dbm0 = -17.2;
constexpr double kLineLevel_dbm0 = -18.0;

std::u16string u16(std::string_view text) { return {text.begin(), text.end()}; }

Pcm phraseFile(std::string_view stem) {
  const auto loaded = prompts::loadPrompt(kBuiltSet / (std::string(stem) + ".wav"));
  return loaded ? *loaded.pcm : Pcm{};
}

double levelOf(const Pcm& pcm) { return loudness::measureActiveSpeechLevel(pcm, kSampleRate_hz).active_dbm0; }

TEST(StockSigSet, EveryPhraseSitsAtOneLevelWithoutClipping) {
  double quietest = 0.0;
  double loudest = -100.0;
  for (const std::string_view stem : driver::phraseStems()) {
    const Pcm pcm = phraseFile(stem);
    ASSERT_FALSE(pcm.empty()) << stem;
    const auto level = loudness::measureActiveSpeechLevel(pcm, kSampleRate_hz);
    EXPECT_NEAR(level.active_dbm0, kPhraseLevel_dbm0, 0.5) << stem;
    EXPECT_LE(level.peak_dbfs, -1.0) << stem;
    EXPECT_EQ(std::count_if(pcm.begin(), pcm.end(), [](Sample s) { return s == 32767 || s == -32768; }), 0) << stem;
    quietest = std::min(quietest, level.active_dbm0);
    loudest = std::max(loudest, level.active_dbm0);
  }
  EXPECT_LT(loudest - quietest, 0.5);
}

// The first formant from a 10th-order LPC envelope: its highest point between 150 and 1000 Hz.
double firstFormant_hz(const Pcm& pcm) {
  constexpr int kOrder = 10;
  std::vector<double> x(pcm.size());
  for (std::size_t n = 0; n < pcm.size(); ++n) {
    const double window =
        0.54 - 0.46 * std::cos(2.0 * std::numbers::pi * static_cast<double>(n) / static_cast<double>(pcm.size() - 1));
    x[n] = window * (pcm[n] - (n > 0 ? 0.63 * pcm[n - 1] : 0.0));
  }
  std::vector<double> r(kOrder + 1, 0.0);
  for (int k = 0; k <= kOrder; ++k)
    for (std::size_t n = static_cast<std::size_t>(k); n < x.size(); ++n) r[k] += x[n] * x[n - k];
  std::vector<double> a(kOrder + 1, 0.0);
  a[0] = 1.0;
  double error = r[0];
  for (int i = 1; i <= kOrder; ++i) {
    double acc = r[i];
    for (int j = 1; j < i; ++j) acc += a[j] * r[i - j];
    const double k = -acc / error;
    std::vector<double> previous = a;
    for (int j = 1; j < i; ++j) a[j] = previous[j] + k * previous[i - j];
    a[i] = k;
    error *= 1.0 - k * k;
  }
  double best_hz = 0.0;
  double bestGain = 0.0;
  for (double f_hz = 150.0; f_hz <= 1000.0; f_hz += 5.0) {
    std::complex<double> sum = 0.0;
    for (int j = 0; j <= kOrder; ++j)
      sum += a[j] * std::polar(1.0, -2.0 * std::numbers::pi * f_hz * j / kSampleRate_hz);
    const double gain = 1.0 / std::norm(sum);
    if (gain > bestGain) {
      bestGain = gain;
      best_hz = f_hz;
    }
  }
  return best_hz;
}

TEST(StockSigSet, TheConjunctionIsSaidAsI) {
  const Pcm conjunction = phraseFile("e");
  ASSERT_GT(conjunction.size(), samplesForMs(40));
  // The vowel's middle half, away from the joins.
  const Pcm vowel(conjunction.begin() + static_cast<std::ptrdiff_t>(conjunction.size() / 4),
                  conjunction.end() - static_cast<std::ptrdiff_t>(conjunction.size() / 4));
  EXPECT_LT(firstFormant_hz(vowel), 450.0) << "[i] has F1 near 280 Hz; [ɛ], as in \"é\", near 700";
  const Pcm verb = phraseFile("de");  // [dʒi], the same vowel
  EXPECT_LT(firstFormant_hz(Pcm(verb.end() - static_cast<std::ptrdiff_t>(verb.size() / 2), verb.end())), 450.0);
}

struct Rendered {
  Pcm pcm;
  std::vector<double> wordLevels_dbm0;
  int pauses = 0;
  std::size_t pauseSamples = 0;
  std::size_t longestSilenceInsideWords_samples = 0;
};

std::size_t longestSilentRun(const Sample* samples, std::size_t count) {
  std::size_t longest = 0;
  std::size_t run = 0;
  for (std::size_t n = 0; n < count; ++n) {
    run = std::abs(static_cast<int>(samples[n])) < 40 ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  return longest;
}

Rendered render(speech::ValueKind kind, std::string_view value, std::string_view format) {
  prompts::PhraseStore phrases(driver::phraseStems(), prompts::loadPrompt);
  phrases.setFolder(kBuiltSet);
  phrases.waitUntilLoaded();
  const auto utterance = driver::speakValue(kind, u16(value), u16(format), phrases);
  Rendered out;
  for (const auto& segment : utterance.segments) {
    if (segment.isSilence()) {
      ++out.pauses;
      out.pauseSamples += segment.sampleCount();
      out.pcm.insert(out.pcm.end(), segment.sampleCount(), 0);
      continue;
    }
    const Pcm word(segment.samples(), segment.samples() + segment.sampleCount());
    out.wordLevels_dbm0.push_back(levelOf(word));
    out.longestSilenceInsideWords_samples =
        std::max(out.longestSilenceInsideWords_samples, longestSilentRun(word.data(), word.size()));
    out.pcm.insert(out.pcm.end(), word.begin(), word.end());
  }
  return out;
}

// How long espeak-ng takes to read the sentence at once, with the build's voice settings.
double espeakReading_s(const std::string& sentence) {
  testsupport::TempFolder work("ktx-spoken-values");
  const fs::path text = work / "frase.txt";
  const fs::path wav = work / "frase.wav";
  std::ofstream(text) << sentence << '\n';
  const pid_t child = ::fork();
  if (child == 0) {
    ::execl(kPhraseVoice.c_str(), kPhraseVoice.c_str(), "pt-br", "150", "45", text.c_str(), wav.c_str(), nullptr);
    ::_exit(127);
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return 0;
  SF_INFO info{};
  SNDFILE* file = sf_open(wav.c_str(), SFM_READ, &info);
  if (file == nullptr) return 0;
  sf_close(file);
  return static_cast<double>(info.frames) / info.samplerate;
}

int syllables(std::string_view words) {
  // A syllable a vowel group; Portuguese diphthongs ("ei", "ão", "ua") are one.
  const std::string vowels = "aeiouáéíóúâêôãõ";
  int count = 0;
  bool inVowel = false;
  for (std::size_t i = 0; i < words.size(); ++i) {
    std::size_t length = (static_cast<unsigned char>(words[i]) & 0x80) ? 2 : 1;
    const bool vowel = vowels.find(words.substr(i, length)) != std::string::npos;
    const bool hiatus = inVowel && words[i] == 'a' && i > 0 && words[i - 1] == 'e';  // "re-ais"
    if (vowel && (!inVowel || hiatus)) ++count;
    inVowel = vowel;
    i += length - 1;
  }
  return count;
}

constexpr int kLeastSyllablesForRate = 12;

struct Value {
  speech::ValueKind kind;
  const char* input;
  const char* format;
};

TEST(StockSigSet, ValuesSoundLikeOneSpeakerReadingAtATelephoneLevel) {
  using enum speech::ValueKind;
  const Value values[] = {
      {Money, "1234567,89", ""},     {Money, "1234,56", ""},      {Money, "2,5", ""},
      {Money, "0,01", ""},           {Money, "1000000", ""},      {Date, "12/12/2000", "d/m/y"},
      {Date, "01/01/2026", "d/m/y"}, {Date, "7/9", "d/m"},        {Time, "13:05:09", ""},
      {Time, "01:01", ""},           {Cardinal, "1201000", ""},   {Cardinal, "2026", ""},
      {Cardinal, "-12,5", ""},       {Number, "12/345-6,78", ""},
  };
  for (const Value& value : values) {
    const auto composition = speech::compose(value.kind, u16(value.input), u16(value.format));
    ASSERT_TRUE(composition.accepted) << value.input;
    const std::string words = speech::wordsOf(composition);
    SCOPED_TRACE(words);
    const Rendered heard = render(value.kind, value.input, value.format);
    ASSERT_FALSE(heard.pcm.empty());

    EXPECT_NEAR(levelOf(heard.pcm), kLineLevel_dbm0, 1.0);
    for (std::size_t i = 1; i < heard.wordLevels_dbm0.size(); ++i)
      EXPECT_LE(std::fabs(heard.wordLevels_dbm0[i] - heard.wordLevels_dbm0[i - 1]), 1.5) << "word " << i;

    // A pause at every comma and nowhere else: no word carries a silence a listener would take for one.
    EXPECT_EQ(heard.pauses, std::count(words.begin(), words.end(), ','));
    EXPECT_LT(heard.longestSilenceInsideWords_samples, samplesForMs(90));

    const double duration_s = static_cast<double>(heard.pcm.size()) / kSampleRate_hz;
    const double reading_s = espeakReading_s(words);
    ASSERT_GT(reading_s, 0.0) << "phrase-voice could not read the sentence";
    EXPECT_LE(duration_s, 1.10 * reading_s);
    // Counted on written syllables, a short value runs fast where speech joins vowels across words
    // ("hora e um" is one syllable said); its length against espeak-ng's reading holds it instead.
    const int syllableCount = syllables(words);
    if (syllableCount < kLeastSyllablesForRate) continue;
    const double speaking_s = static_cast<double>(heard.pcm.size() - heard.pauseSamples) / kSampleRate_hz;
    const double rate = syllableCount / speaking_s;
    EXPECT_GE(rate, 4.0);
    EXPECT_LE(rate, 6.0);
  }
}

}  // namespace
}  // namespace board
