// SPDX-License-Identifier: BSD-3-Clause
// Runs tools/make-stocksigs.sh for real: espeak-ng and sox are build requirements, so their absence fails.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "SoundFixtures.h"
#include "prompts/PromptFile.h"

extern char** environ;

namespace board::prompts {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

const fs::path kScript = KTX_STOCKSIGS_SCRIPT;
const fs::path kSampleManifest = KTX_STOCKSIGS_SAMPLE;

using Environment = std::map<std::string, std::string>;

// Exit status of `bash make-stocksigs.sh manifest outdir`, with `overrides` added to the environment.
int runScript(const fs::path& manifest, const fs::path& outdir, const Environment& overrides = {}) {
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

  for (const char* stem : {"tres", "citacao"}) {
    const fs::path file = out / (std::string(stem) + ".wav");
    SF_INFO info{};
    SNDFILE* sound = sf_open(file.c_str(), SFM_READ, &info);
    ASSERT_NE(sound, nullptr) << file << ": " << sf_strerror(nullptr);
    sf_close(sound);
    EXPECT_EQ(info.samplerate, 8000) << stem;
    EXPECT_EQ(info.channels, 1) << stem;
    EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16) << stem;
    EXPECT_GT(info.frames, static_cast<sf_count_t>(samplesForMs(200))) << stem << ": too short to be speech";
    EXPECT_LT(info.frames, static_cast<sf_count_t>(samplesForMs(10000))) << stem;

    const PcmOrError loaded = loadPrompt(file);
    ASSERT_TRUE(loaded) << loaded.error;
    Sample peak = 0;
    for (const Sample value : *loaded.pcm) peak = std::max<Sample>(peak, static_cast<Sample>(std::abs(value)));
    EXPECT_NEAR(testing::toDb(peak / 32768.0), -3.0, 0.5) << stem;
  }
  EXPECT_EQ(readText(out / "MANIFEST.txt"),
            "tres.wav\ttrês\n"
            "citacao.wav\tEle disse: \"Atenção, é o número três\".\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(out.path()), fs::directory_iterator()), 3)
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
    ::testing::Values(Failure{"no_espeak", kGoodManifest, {{"KTX_ESPEAK_NG", "/nonexistent/espeak-ng"}}},
                      Failure{"espeak_fails", kGoodManifest, {{"KTX_ESPEAK_NG", "false"}}},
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
