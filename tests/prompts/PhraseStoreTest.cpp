// SPDX-License-Identifier: BSD-3-Clause
#include "prompts/PhraseStore.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sndfile.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "SoundFixtures.h"
#include "prompts/PromptFile.h"

namespace board::prompts {
namespace {

using ::testing::HasSubstr;
using testing::TempFolder;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs a PhraseStore on real sound files in a temporary folder: a test writes clips, points the
// store at the folder and checks the slots that find() hands back. The store loads on a thread of
// its own, so a test either calls waitUntilLoaded() before it judges the clips or holds that
// thread inside a load with the gate and looks at what happens meanwhile. The fixture's loader
// serves both ways, counting loads and stopping at the gate when asked. Written clips hold one
// repeated value, so a slot's first sample tells which file it came from.
const std::vector<std::string_view> kStems = {"um", "dois", "tres", "quatro"};

// Holds the store's thread inside a load until let go, so that what happens meanwhile is seen.
class Gate {
 public:
  // Counts the arrival before sleeping, so awaitSomeoneWaiting() cannot miss it. Nothing sets
  // open_ back to false: after open(), later loads pass straight through.
  void wait() {
    std::unique_lock lock(mutex_);
    ++waiting_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return open_; });
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  void awaitSomeoneWaiting() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return waiting_ > 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
  int waiting_ = 0;
};

class PhraseStoreTest : public ::testing::Test {
 protected:
  void writeClip(const fs::path& path, Sample value) {
    testing::writePcm16(path, SF_FORMAT_WAV, kSampleRate_hz, Pcm(kFrame_samples, value));
  }
  // Every load counted; each one waits at the gate first when `gated`.
  PhraseStore::Loader countingLoader(bool gated) {
    return [this, gated](const fs::path& file) {
      // Counted before the gate and before the read, so a load that is held or that fails counts
      // too. The lambda points into the fixture, which must outlive the store.
      ++loads_;
      if (gated) gate_.wait();
      return loadPrompt(file);
    };
  }
  // Gives -1 for a slot that is absent, loading or failed. No clip here is filled with -1, so one
  // comparison checks both state and content.
  static Sample valueOf(const PhraseStore::Found& found) {
    return found.slot && found.slot->state() == ClipSlot::State::Ready ? found.slot->pcm()->front() : Sample{-1};
  }

  TempFolder folder_;
  Gate gate_;
  std::atomic<int> loads_{0};
};

TEST_F(PhraseStoreTest, DecodesTheFoldersPhrasesAndNamesWhatIsMissing) {
  writeClip(folder_ / "um.wav", 1);
  testing::writeSoundFile(folder_ / "tres.wav", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 16000, 1,
                          testing::sine(1000.0, 0.5, 16000, 0.2));  // any readable format behind the name
  PhraseStore store(kStems, loadPrompt);
  store.setFolder(folder_.path());
  store.waitUntilLoaded();

  EXPECT_EQ(valueOf(store.find("um")), 1);
  const auto tres = store.find("tres");
  ASSERT_TRUE(tres.slot) << tres.error;
  // 0.2 s is 3200 samples at 16 kHz and 1600 at 8 kHz; the resampler may be off by up to one
  // frame.
  EXPECT_NEAR(static_cast<double>(tres.slot->pcm()->size()), static_cast<double>(samplesForMs(200)), kFrame_samples);
  const auto quatro = store.find("quatro");
  EXPECT_EQ(quatro.slot, nullptr);
  EXPECT_THAT(quatro.error, HasSubstr("arquivo de frase ausente: " + (folder_ / "quatro.wav").string()));
  // Only the stems given to the constructor are names: "cinco" is refused like a path, while
  // "quatro" above is known and merely has no file.
  for (const char* stem : {"../um", "/etc/passwd", "", "cinco"}) {
    EXPECT_THAT(store.find(stem).error, HasSubstr("nome de frase inválido")) << stem;
  }
}

TEST_F(PhraseStoreTest, SettingTheFolderReturnsAtOnceAndAPhraseAskedForMeanwhileArrives) {
  writeClip(folder_ / "dois.wav", 2);
  PhraseStore store(kStems, countingLoader(true));
  store.setFolder(folder_.path());
  gate_.awaitSomeoneWaiting();
  // Every load stops at the gate, so no clip can be ready before open() below.
  const auto dois = store.find("dois");
  ASSERT_TRUE(dois.slot) << "a phrase on its way is handed out, not refused";
  EXPECT_EQ(dois.slot->state(), ClipSlot::State::Loading);
  gate_.open();
  dois.slot->wait();
  EXPECT_EQ(valueOf(dois), 2);
}

TEST_F(PhraseStoreTest, AFolderIsTheSameHoweverItIsSpeltAndIsReadOnce) {
  writeClip(folder_ / "um.wav", 1);
  PhraseStore store(kStems, countingLoader(false));
  const std::string plain = folder_.path().string();
  store.useFolder(plain);
  store.waitUntilLoaded();
  const ClipSlot* first = store.find("um").slot.get();
  for (const std::string& spelling :
       {plain + "/", plain + "//", plain + "/./", plain + "/../" + folder_.path().filename().string()}) {
    store.useFolder(spelling);
    EXPECT_EQ(store.find("um").slot.get(), first) << spelling;
  }
  store.waitUntilLoaded();
  // Four stems give four loads, though only "um" has a file. A second pass over the folder would
  // make it eight.
  EXPECT_EQ(loads_, static_cast<int>(kStems.size()));
}

TEST_F(PhraseStoreTest, SettingTheFolderAgainReadsItsFilesAfresh) {
  writeClip(folder_ / "dois.wav", 2);
  PhraseStore store(kStems, loadPrompt);
  store.setFolder(folder_.path());
  store.waitUntilLoaded();
  // Keeps the old slot alive across the second setFolder(), to show that new clips go into new
  // slots.
  const auto before = store.find("dois");
  EXPECT_EQ(store.find("um").slot, nullptr);
  writeClip(folder_ / "dois.wav", 22);
  writeClip(folder_ / "um.wav", 1);
  EXPECT_EQ(store.find("um").slot, nullptr) << "a failed phrase stays failed until the folder is set again";

  store.setFolder(folder_.path().string() + "/");
  store.waitUntilLoaded();
  EXPECT_EQ(valueOf(store.find("dois")), 22);
  EXPECT_EQ(valueOf(store.find("um")), 1);
  EXPECT_EQ(valueOf(before), 2) << "a clip already handed out stays as it was";
}

TEST_F(PhraseStoreTest, AnOldFoldersPhraseAPlayWaitsForIsStillDecodedTheRestIsNot) {
  TempFolder other;
  for (auto stem : kStems) writeClip(folder_ / stockSignalFileName(stem), 7);
  for (auto stem : kStems) writeClip(other / stockSignalFileName(stem), 8);
  PhraseStore store(kStems, countingLoader(true));
  store.setFolder(folder_.path());
  gate_.awaitSomeoneWaiting();  // inside the first load, "um"
  // "quatro" is asked for while the first load is held, so it is still decoded after the switch;
  // "dois" and "tres", not asked for, are dropped. That makes 1 + 1 + 4 = 6 loads, not 8.
  const auto awaited = store.find("quatro");
  store.setFolder(other.path());
  gate_.open();
  store.waitUntilLoaded();
  EXPECT_EQ(valueOf(awaited), 7);
  EXPECT_EQ(valueOf(store.find("quatro")), 8);
  EXPECT_EQ(loads_, 2 + static_cast<int>(kStems.size())) << "the first load, the awaited one, then the new folder";
}

TEST_F(PhraseStoreTest, APhraseLeftUnreadWhenTheStoreGoesFailsRatherThanBeWaitedForEver) {
  for (auto stem : kStems) writeClip(folder_ / stockSignalFileName(stem), 7);
  // Declared outside the block because both outlast the store: the slot is examined after the
  // destructor has run.
  std::shared_ptr<const ClipSlot> awaited;
  std::thread opener;
  {
    PhraseStore store(kStems, countingLoader(true));
    store.setFolder(folder_.path());
    gate_.awaitSomeoneWaiting();
    awaited = store.find("quatro").slot;
    // Let the load in progress end only once the store is being destroyed: with a load held
    // at the gate, the store's wait returns only when its destructor says it is stopping.
    opener = std::thread([this, &store] {
      store.waitUntilLoaded();
      gate_.open();
    });
  }
  // Joining inside the block would hang, since the thread opens the gate only once the store's
  // destructor has begun.
  opener.join();
  ASSERT_EQ(awaited->state(), ClipSlot::State::Failed);
  EXPECT_THAT(awaited->error(), HasSubstr((folder_ / "quatro.wav").string()));
}

}  // namespace
}  // namespace board::prompts
