// SPDX-License-Identifier: BSD-3-Clause
// Runs tools/make-stocksigs.sh for real: espeak-ng and sox are build requirements, so their absence fails.
// The script's two tools are the build's own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "SoundFixtures.h"
#include "loudness/ActiveSpeechLevel.h"
#include "prompts/PromptFile.h"

extern char** environ;

namespace board::prompts {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

const fs::path kScript = KTX_STOCKSIGS_SCRIPT;
const fs::path kSampleManifest = KTX_STOCKSIGS_SAMPLE;

using Environment = std::map<std::string, std::string>;

const Environment kBuildTools = {{"KTX_PHRASE_VOICE", KTX_PHRASE_VOICE}, {"KTX_LEVEL", KTX_LEVEL}};

// Exit status of `bash make-stocksigs.sh manifest outdir`, with `changes` added to the environment.
int runScript(const fs::path& manifest, const fs::path& outdir, const Environment& changes = {}) {
  Environment overrides = kBuildTools;
  for (const auto& [name, value] : changes) overrides[name] = value;
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    if (!overrides.contains(text.substr(0, text.find('=')))) entries.push_back(text);
  }
  for (const auto& [name, value] : overrides) entries.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (std::string& entry : entries) envp.push_back(entry.data());
  envp.push_back(nullptr);

  std::string bash = "bash";
  std::string script = kScript.string();
  std::string manifestArg = manifest.string();
  std::string outdirArg = outdir.string();
  std::vector<char*> argv{bash.data(), script.data(), manifestArg.data(), outdirArg.data(), nullptr};

  const pid_t child = ::fork();
  if (child == 0) {
    ::execve("/bin/bash", argv.data(), envp.data());
    ::_exit(127);
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void writeText(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(StockSigScript, SpeaksEachLineIntoA8kHzMono16BitWav) {
  TempFolder out;
  ASSERT_EQ(runScript(kSampleManifest, out.path()), 0);

  std::vector<double> levels;
  for (const char* stem : {"tres", "citacao", "e"}) {
    const fs::path file = out / (std::string(stem) + ".wav");
    SF_INFO info{};
    SNDFILE* sound = sf_open(file.c_str(), SFM_READ, &info);
    ASSERT_NE(sound, nullptr) << file << ": " << sf_strerror(nullptr);
    sf_close(sound);
    EXPECT_EQ(info.samplerate, 8000) << stem;
    EXPECT_EQ(info.channels, 1) << stem;
    EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16) << stem;
    EXPECT_GT(info.frames, static_cast<sf_count_t>(samplesForMs(60))) << stem << ": too short to be speech";
    EXPECT_LT(info.frames, static_cast<sf_count_t>(samplesForMs(10000))) << stem;

    const PcmOrError loaded = loadPrompt(file);
    ASSERT_TRUE(loaded) << loaded.error;
    const auto level = loudness::measureActiveSpeechLevel(*loaded.pcm, kSampleRate_hz);
    EXPECT_LT(level.peak_dbfs, -1.0) << stem;
    EXPECT_NEAR(level.active_dbm0, -18.0, 1.0) << stem;
    levels.push_back(level.active_dbm0);
  }
  const auto [quietest, loudest] = std::minmax_element(levels.begin(), levels.end());
  EXPECT_LT(*loudest - *quietest, 0.2) << "every phrase at one active level";
  // Only the conjunction is kept of "mil e duzentos".
  SF_INFO conjunction{};
  sf_close(sf_open((out / "e.wav").c_str(), SFM_READ, &conjunction));
  EXPECT_LT(conjunction.frames, static_cast<sf_count_t>(samplesForMs(200)));
  EXPECT_EQ(readText(out / "MANIFEST.txt"),
            "tres.wav\ttrês\n"
            "citacao.wav\tEle disse: \"Atenção, é o número três\".\n"
            "e.wav\te\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(out.path()), fs::directory_iterator()), 4)
      << "nothing but the phrases and the listing";
}

TEST(StockSigScript, TextReachesNoShell) {
  TempFolder work;
  const fs::path marker = work / "ran";
  const fs::path manifest = work / "phrases.tsv";
  writeText(manifest, "perigo\t-v $(touch " + marker.string() + ") `touch " + marker.string() + "` ; touch " +
                          marker.string() + " 'ok'\n");

  ASSERT_EQ(runScript(manifest, work / "out"), 0);
  EXPECT_FALSE(fs::exists(marker));
  EXPECT_TRUE(fs::exists(work / "out" / "perigo.wav"));
}

TEST(StockSigScript, PhraseDroppedFromTheManifestLosesItsFile) {
  TempFolder work;
  const fs::path manifest = work / "phrases.tsv";
  writeText(manifest, "um\tum\ndois\tdois\n");
  ASSERT_EQ(runScript(manifest, work / "out"), 0);
  writeText(work / "out" / "alheio.wav", "not ours");

  writeText(manifest, "# só um agora\r\n\r\num\tum\r\n");
  ASSERT_EQ(runScript(manifest, work / "out"), 0);

  EXPECT_TRUE(fs::exists(work / "out" / "um.wav"));
  EXPECT_FALSE(fs::exists(work / "out" / "dois.wav"));
  EXPECT_TRUE(fs::exists(work / "out" / "alheio.wav")) << "files it did not make are left alone";
  EXPECT_EQ(readText(work / "out" / "MANIFEST.txt"), "um.wav\tum\n");
}

struct Failure {
  const char* name;
  std::string manifest;
  Environment environment;
  friend void PrintTo(const Failure& failure, std::ostream* os) { *os << failure.name; }
};

class StockSigScriptFailure : public ::testing::TestWithParam<Failure> {};

TEST_P(StockSigScriptFailure, StopsWithAnErrorAndWritesNoListing) {
  TempFolder work;
  const fs::path manifest = work / "phrases.tsv";
  writeText(manifest, GetParam().manifest);

  EXPECT_NE(runScript(manifest, work / "out", GetParam().environment), 0);
  EXPECT_FALSE(fs::exists(work / "out" / "MANIFEST.txt"));
}

const std::string kGoodManifest = "tres\ttrês\n";

INSTANTIATE_TEST_SUITE_P(
    Causes, StockSigScriptFailure,
    ::testing::Values(Failure{"no_voice", kGoodManifest, {{"KTX_PHRASE_VOICE", "/nonexistent/phrase-voice"}}},
                      Failure{"voice_fails", kGoodManifest, {{"KTX_PHRASE_VOICE", "false"}}},
                      Failure{"no_level", kGoodManifest, {{"KTX_LEVEL", "/nonexistent/ktx-level"}}},
                      Failure{"level_fails", kGoodManifest, {{"KTX_LEVEL", "false"}}},
                      Failure{"carrier_without_braces", "e\te\tmil e duzentos\n", {}},
                      Failure{"carrier_with_empty_braces", "e\te\tmil {} duzentos\n", {}},
                      Failure{"no_sox", kGoodManifest, {{"KTX_SOX", "/nonexistent/sox"}}},
                      Failure{"sox_fails", kGoodManifest, {{"KTX_SOX", "false"}}},
                      Failure{"line_without_tab", "tres três\n", {}}, Failure{"stem_with_slash", "../tres\ttrês\n", {}},
                      Failure{"repeated_stem", "tres\ttrês\ntres\tde novo\n", {}},
                      Failure{"text_only_blanks", "tres\t   \n", {}}, Failure{"nothing_to_say", "# vazio\n\n", {}},
                      Failure{"silent_text", "pausa\t.\n", {}}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(StockSigScript, MissingManifestFails) {
  TempFolder work;
  EXPECT_NE(runScript(work / "absent.tsv", work / "out"), 0);
}

}  // namespace
}  // namespace board::prompts
