// SPDX-License-Identifier: BSD-3-Clause
#include "prompts/PromptCache.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sndfile.h>

#include <chrono>

#include "SoundFixtures.h"

namespace board::prompts {
namespace {

using ::testing::HasSubstr;
using testing::TempFolder;
namespace fs = std::filesystem;

// Checks that PromptCache hands out the same decoded clip while a named file is unchanged, and
// goes back to the file once the cache is cleared or the file is replaced or removed. Tests write
// a short constant clip and compare the pointers from getFile(): the same pointer means a kept
// clip, another one a fresh read.
class PromptCacheTest : public ::testing::Test {
 protected:
  // A recognisable clip: `length` samples, all equal to `value`.
  void writeClip(const fs::path& path, Sample value, std::size_t length = kFrame_samples) {
    testing::writePcm16(path, SF_FORMAT_WAV, kSampleRate_hz, Pcm(length, value));
  }

  TempFolder folder_;
  PromptCache cache_;
};

TEST_F(PromptCacheTest, ClearForgetsTheFiles) {
  writeClip(folder_ / "cem.wav", 100);
  // Holding the old clip keeps its memory in use, so a fresh clip cannot land on the same address.
  const PcmPtr byPath = cache_.getFile(folder_ / "cem.wav").pcm;
  ASSERT_NE(byPath, nullptr);

  cache_.clear();

  EXPECT_NE(cache_.getFile(folder_ / "cem.wav").pcm.get(), byPath.get());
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
  // Moved on by hand, as two quick writes could carry the same time.
  fs::last_write_time(file, stamp + std::chrono::seconds(2));

  const PcmOrError replaced = cache_.getFile(file);
  ASSERT_TRUE(replaced) << replaced.error;
  EXPECT_NE(replaced.pcm.get(), first.get());
  EXPECT_EQ(replaced.pcm->front(), 55);
}

TEST_F(PromptCacheTest, NamedFileThatGoesAwayIsAnError) {
  const fs::path file = folder_ / "some.wav";
  writeClip(file, 7);
  // Fills the cache first, so the error below shows that a kept clip does not stand in for a lost
  // file.
  ASSERT_TRUE(cache_.getFile(file));
  fs::remove(file);

  const PcmOrError gone = cache_.getFile(file);
  EXPECT_FALSE(gone);
  EXPECT_THAT(gone.error, HasSubstr(file.string()));
}

}  // namespace
}  // namespace board::prompts
