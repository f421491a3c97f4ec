#include "prompts/PromptCache.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sndfile.h>

#include <chrono>
#include <thread>
#include <vector>

#include "SoundFixtures.h"

namespace board::prompts {
namespace {

using ::testing::HasSubstr;
using testing::TempFolder;
namespace fs = std::filesystem;

class PromptCacheTest : public ::testing::Test {
protected:
    // A recognisable clip: `length` samples, all equal to `value`.
    void writeClip(const fs::path& path, Sample value, std::size_t length = kFrameSamples) {
        testing::writePcm16(path, SF_FORMAT_WAV, kSampleRate_hz, Pcm(length, value));
    }

    TempFolder folder_;
    PromptCache cache_;
};

TEST_F(PromptCacheTest, SecondLookupSharesTheFirstClip) {
    writeClip(folder_ / "tres.wav", 300);

    const PcmOrError first = cache_.get(folder_.path(), "tres");
    ASSERT_TRUE(first) << first.error;
    EXPECT_EQ(first.pcm->front(), 300);
    fs::remove(folder_ / "tres.wav");  // kept: the disk is not read again

    const PcmOrError second = cache_.get(folder_.path(), "tres");
    ASSERT_TRUE(second) << second.error;
    EXPECT_EQ(second.pcm.get(), first.pcm.get());
}

TEST_F(PromptCacheTest, AFolderIsTheSameHoweverItIsSpelt) {
    writeClip(folder_ / "mil.wav", 1000);
    const std::string plain = folder_.path().string();
    const PcmPtr first = cache_.get(plain, "mil").pcm;
    ASSERT_NE(first, nullptr);

    for (const std::string& spelling : {plain + "/", plain + "//", plain + "/./"}) {
        EXPECT_EQ(cache_.get(spelling, "mil").pcm.get(), first.get()) << spelling;
    }
}

TEST_F(PromptCacheTest, DroppingAFolderReadsItsFilesAgain) {
    writeClip(folder_ / "dois.wav", 2);
    const PcmPtr before = cache_.get(folder_.path(), "dois").pcm;
    ASSERT_NE(before, nullptr);
    writeClip(folder_ / "dois.wav", 22);

    cache_.dropFolder(folder_.path().string() + "/");

    const PcmPtr after = cache_.get(folder_.path(), "dois").pcm;
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after->front(), 22);
    EXPECT_EQ(before->front(), 2) << "a clip already handed out stays as it was";
}

TEST_F(PromptCacheTest, DroppingOneFolderKeepsTheOthers) {
    TempFolder other;
    writeClip(folder_ / "um.wav", 1);
    writeClip(other / "um.wav", 11);
    const PcmPtr kept = cache_.get(other.path(), "um").pcm;
    ASSERT_NE(cache_.get(folder_.path(), "um").pcm, nullptr);

    cache_.dropFolder(folder_.path());

    EXPECT_EQ(cache_.get(other.path(), "um").pcm.get(), kept.get());
}

TEST_F(PromptCacheTest, ClearForgetsFoldersAndFiles) {
    writeClip(folder_ / "cem.wav", 100);
    const PcmPtr byStem = cache_.get(folder_.path(), "cem").pcm;
    const PcmPtr byPath = cache_.getFile(folder_ / "cem.wav").pcm;
    ASSERT_NE(byStem, nullptr);
    ASSERT_NE(byPath, nullptr);

    cache_.clear();

    EXPECT_NE(cache_.get(folder_.path(), "cem").pcm.get(), byStem.get());
    EXPECT_NE(cache_.getFile(folder_ / "cem.wav").pcm.get(), byPath.get());
}

TEST_F(PromptCacheTest, MissingPhraseNamesTheFileItLookedForAndIsNotRemembered) {
    const PcmOrError missing = cache_.get(folder_.path().string() + "/", "quatro");
    EXPECT_FALSE(missing);
    EXPECT_THAT(missing.error, HasSubstr("arquivo de frase ausente: " + (folder_ / "quatro.wav").string()));

    writeClip(folder_ / "quatro.wav", 4);
    const PcmOrError found = cache_.get(folder_.path(), "quatro");
    ASSERT_TRUE(found) << found.error;
    EXPECT_EQ(found.pcm->front(), 4);
}

TEST_F(PromptCacheTest, StemCannotLeaveTheFolder) {
    writeClip(folder_ / "fora.wav", 9);
    fs::create_directory(folder_ / "sub");

    for (const char* stem : {"../fora", "/etc/passwd", ""}) {
        const PcmOrError refused = cache_.get(folder_ / "sub", stem);
        EXPECT_FALSE(refused) << stem;
        EXPECT_THAT(refused.error, HasSubstr("nome de frase inválido")) << stem;
    }
}

TEST_F(PromptCacheTest, AnyReadableFormatMaySitBehindTheWavName) {
    testing::writeSoundFile(folder_ / "oito.wav", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 16000, 1,
                            testing::sine(1000.0, 0.5, 16000, 0.2));
    const PcmOrError loaded = cache_.get(folder_.path(), "oito");
    ASSERT_TRUE(loaded) << loaded.error;
    EXPECT_NEAR(static_cast<double>(loaded.pcm->size()), static_cast<double>(samplesForMs(200)), kFrameSamples);
}

TEST_F(PromptCacheTest, NamedFileIsKeptWhileUnchangedAndReadAgainWhenReplaced) {
    const fs::path file = folder_ / "aviso.wav";
    writeClip(file, 5);
    const PcmPtr first = cache_.getFile(file).pcm;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(cache_.getFile(file).pcm.get(), first.get());

    // Same length, different audio: only the modification time tells them apart.
    const auto stamp = fs::last_write_time(file);
    writeClip(file, 55);
    fs::last_write_time(file, stamp + std::chrono::seconds(2));

    const PcmOrError replaced = cache_.getFile(file);
    ASSERT_TRUE(replaced) << replaced.error;
    EXPECT_NE(replaced.pcm.get(), first.get());
    EXPECT_EQ(replaced.pcm->front(), 55);
}

TEST_F(PromptCacheTest, NamedFileThatGoesAwayIsAnError) {
    const fs::path file = folder_ / "some.wav";
    writeClip(file, 7);
    ASSERT_TRUE(cache_.getFile(file));
    fs::remove(file);

    const PcmOrError gone = cache_.getFile(file);
    EXPECT_FALSE(gone);
    EXPECT_THAT(gone.error, HasSubstr(file.string()));
}

TEST_F(PromptCacheTest, ConcurrentLookupsDecodeOnceAndShareTheClip) {
    writeClip(folder_ / "vinte.wav", 20, samplesForMs(2000));
    constexpr int kThreads = 8;
    std::vector<PcmPtr> seen(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] { seen[static_cast<std::size_t>(i)] = cache_.get(folder_.path(), "vinte").pcm; });
    }
    for (auto& thread : threads) thread.join();

    ASSERT_NE(seen.front(), nullptr);
    for (const PcmPtr& pcm : seen) EXPECT_EQ(pcm.get(), seen.front().get());
}

}  // namespace
}  // namespace board::prompts
