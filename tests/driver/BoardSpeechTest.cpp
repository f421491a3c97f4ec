// SPDX-License-Identifier: BSD-3-Clause
// The board speaking onto a simulated line, stepped frame by frame: what a call records, when
// audio starts, replacement, termination keys, play lists, and every refusal with its reason.
#include "BoardFixture.h"

#include <atomic>
#include <condition_variable>

#include "prompts/PromptFile.h"

using namespace board::driver;
using namespace board::driver::testing;
using board::kFrame_samples;
using board::Pcm;
using board::Sample;
using board::speech::ValueKind;

namespace {

std::size_t firstSound(const Pcm& pcm) {
  for (std::size_t i = 0; i < pcm.size(); ++i)
    if (pcm[i] != 0) return i;
  return pcm.size();
}

bool allSilent(const Pcm& pcm, std::size_t from, std::size_t to) {
  for (std::size_t i = from; i < to && i < pcm.size(); ++i)
    if (pcm[i] != 0) return false;
  return true;
}

}  // namespace

TEST_F(BoardFixture, ARecordedCallIsThePhrasesBackToBack) {
  ASSERT_EQ(board_->answerLine(1, 0), ResultCode::Ok);
  ASSERT_EQ(board_->play(SpeechKind::Currency, 1, u"1234,56", u"", u"#", 0), ResultCode::Ok);
  const Pcm speech = expectedSpeech(ValueKind::Money, u"1234,56");
  const int frames = static_cast<int>(speech.size() / kFrame_samples) + 3;
  step(frames);
  const Pcm recorded = hangUpAndRead(1);
  ASSERT_GE(recorded.size(), static_cast<std::size_t>(frames) * kFrame_samples);
  ASSERT_EQ(firstSound(recorded), 0u);  // no settle asked: the first frame carries speech
  EXPECT_TRUE(std::equal(speech.begin(), speech.end(), recorded.begin()));
  EXPECT_TRUE(allSilent(recorded, speech.size(), recorded.size()));
}

TEST_F(BoardFixture, APlayReturnsBeforeAnyFrameAndSettleDelaysTheSpeech) {
  ASSERT_EQ(board_->answerLine(2, 100), ResultCode::Ok);
  ASSERT_EQ(board_->play(SpeechKind::Cardinal, 2, u"21", u"", u"#", 500), ResultCode::Ok);
  EXPECT_EQ(readWav(board_->recordingPath(2)).size(), 0u);  // nothing reached the line yet
  const Pcm speech = expectedSpeech(ValueKind::Cardinal, u"21");
  step(5 + static_cast<int>(speech.size() / kFrame_samples) + 30);
  const Pcm recorded = hangUpAndRead(2);
  EXPECT_EQ(firstSound(recorded), 5u * kFrame_samples);  // 100 ms of settle
  EXPECT_TRUE(std::equal(speech.begin(), speech.end(), recorded.begin() + 5 * kFrame_samples));
}

TEST_F(BoardFixture, ASecondPlayReplacesTheFirst) {
  ASSERT_EQ(board_->answerLine(1, 0), ResultCode::Ok);
  ASSERT_EQ(board_->play(SpeechKind::Number, 1, u"1234567890", u"", u"", 0), ResultCode::Ok);
  step(2);
  ASSERT_EQ(board_->play(SpeechKind::Number, 1, u"7", u"", u"", 0), ResultCode::Ok);
  const Pcm seven = expectedSpeech(ValueKind::Number, u"7");
  step(20);
  const Pcm recorded = hangUpAndRead(1);
  const Pcm first = expectedSpeech(ValueKind::Number, u"1234567890");
  EXPECT_TRUE(std::equal(first.begin(), first.begin() + 2 * kFrame_samples, recorded.begin()));
  // After the cut's short fade the new play follows; its samples appear whole.
  auto at = std::search(recorded.begin() + 2 * kFrame_samples, recorded.end(), seven.begin(), seven.end());
  EXPECT_NE(at, recorded.end());
  EXPECT_LT(at - recorded.begin(), static_cast<long>(4 * kFrame_samples));
}

TEST_F(BoardFixture, ATerminationKeyStopsThePlayWithinAFrameAndIsReported) {
  ASSERT_EQ(board_->answerLine(3, 0), ResultCode::Ok);
  ASSERT_EQ(board_->play(SpeechKind::Number, 3, u"99999999", u"", u"#", 0), ResultCode::Ok);
  step(3);
  board_->engine()->injectDigit(2, 5);  // not a termination key: the play goes on
  step(2);
  board_->engine()->injectDigit(2, 11);  // '#'
  step(10);
  const Pcm recorded = hangUpAndRead(3);
  EXPECT_FALSE(allSilent(recorded, 4 * kFrame_samples, 5 * kFrame_samples));
  EXPECT_TRUE(allSilent(recorded, 7 * kFrame_samples, recorded.size()));
  std::lock_guard lock(events_.mutex);
  EXPECT_EQ(events_.digits, (std::vector<std::pair<int, int>>{{3, 5}, {3, 11}}));
}

TEST_F(BoardFixture, PlayListsPlayInAppendingOrderWithTheFileItem) {
  const Pcm file(333, 4242);
  writeWav(root_ / "OBRIGADA.wav", file);
  const std::u16string path = std::filesystem::path(root_ / "OBRIGADA.wav").u16string();
  ASSERT_EQ(board_->answerLine(1, 0), ResultCode::Ok);
  board_->playListReset(1);
  EXPECT_TRUE(board_->playListAppend(1, 1, u"12,34", u"", 0));
  EXPECT_TRUE(board_->playListAppend(1, 2, u"12/12/2000", u"d/m/y", 0));
  EXPECT_TRUE(board_->playListAppend(1, 4, u"1234", u"", 0));
  EXPECT_TRUE(board_->playListAppend(1, 3, u"12:34", u"", 0));
  EXPECT_TRUE(board_->playListAppend(1, 5, u"1234", u"", 0));
  EXPECT_TRUE(board_->playListAppend(1, 0, path, u"", 0));
  EXPECT_FALSE(board_->playListAppend(1, 9, u"1", u"", 0));
  EXPECT_FALSE(board_->playListAppend(1, 2, u"31/02/2020", u"d/m/y", 0));
  ASSERT_EQ(board_->playListStart(1, u""), ResultCode::Ok);
  Pcm expected;
  for (auto [kind, text, format] : {std::tuple{ValueKind::Money, u"12,34", u""},
                                    {ValueKind::Date, u"12/12/2000", u"d/m/y"},
                                    {ValueKind::Cardinal, u"1234", u""},
                                    {ValueKind::Time, u"12:34", u""},
                                    {ValueKind::Number, u"1234", u""}}) {
    const Pcm part = expectedSpeech(kind, text, format);
    expected.insert(expected.end(), part.begin(), part.end());
  }
  expected.insert(expected.end(), file.begin(), file.end());
  step(static_cast<int>(expected.size() / kFrame_samples) + 2);
  const Pcm recorded = hangUpAndRead(1);
  ASSERT_GE(recorded.size(), expected.size());
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), recorded.begin()));
}

TEST_F(BoardFixture, RefusalsCarryTheirCodeAndReason) {
  struct Case {
    const char* what;
    std::function<ResultCode()> call;
    ResultCode code;
    const char* detail;
  };
  ASSERT_EQ(board_->answerLine(1, 0), ResultCode::Ok);
  std::filesystem::remove(root_ / "StockSigs" / "dezoito.wav");
  board_->setStockSigPath((root_ / "StockSigs").u16string());  // read afresh, without it
  board_->waitUntilStockSigsLoaded();
  const Case cases[] = {
      {"port 0", [&] { return board_->answerLine(0, 100); }, ResultCode::PortOutOfRange, "portas 1 a 4"},
      {"port 5", [&] { return board_->play(SpeechKind::Time, 5, u"12:00", u"", u"#", 0); }, ResultCode::PortOutOfRange,
       "porta 5"},
      {"on hook", [&] { return board_->play(SpeechKind::Time, 2, u"12:00", u"", u"#", 0); }, ResultCode::LineOnHook,
       "porta 2"},
      {"answered twice", [&] { return board_->answerLine(1, 100); }, ResultCode::LineAlreadyOffHook, "porta 1"},
      {"released on hook", [&] { return board_->releaseLine(4); }, ResultCode::LineAlreadyOnHook, "porta 4"},
      {"no date", [&] { return board_->play(SpeechKind::Date, 1, u"1234,56", u"d/m/y", u"#", 0); },
       ResultCode::ValueRejected, ""},
      {"bad format", [&] { return board_->play(SpeechKind::Date, 1, u"1/1", u"y/m", u"#", 0); },
       ResultCode::ValueRejected, ""},
      {"bad keys", [&] { return board_->play(SpeechKind::Cardinal, 1, u"1", u"", u"#x", 0); },
       ResultCode::InvalidDigits, "#x"},
      {"phrase gone", [&] { return board_->play(SpeechKind::Cardinal, 1, u"18", u"", u"#", 0); },
       ResultCode::PhraseMissing, "dezoito.wav"},
      {"empty list",
       [&] {
         board_->playListReset(1);
         return board_->playListStart(1, u"");
       },
       ResultCode::PlayListEmpty, "porta 1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.call(), c.code) << c.what;
    const std::string text = board_->describeError(toInt(c.code));
    EXPECT_NE(text.find(c.detail), std::string::npos) << c.what << ": " << text;
  }
  EXPECT_FALSE(board_->playListAppend(1, 0, (root_ / "nada.wav").u16string(), u"", 0));
  EXPECT_NE(board_->describeError(toInt(ResultCode::SoundFileUnreadable)).find("nada.wav"), std::string::npos);
  EXPECT_FALSE(board_->playListAppend(1, 7, u"1", u"", 0));
  EXPECT_NE(board_->describeError(toInt(ResultCode::UnknownItemKind)).find("tipo 7"), std::string::npos);
  ASSERT_EQ(board_->stopDriver(), ResultCode::Ok);
  EXPECT_EQ(board_->answerLine(1, 100), ResultCode::DriverNotStarted);
  EXPECT_EQ(board_->play(SpeechKind::Currency, 1, u"1", u"", u"#", 0), ResultCode::DriverNotStarted);
}

TEST_F(BoardFixture, StockSigPathSwitchesFoldersAtRunTime) {
  std::filesystem::create_directories(root_ / "outra");
  const Pcm mine(200, -777);
  writeWav(root_ / "outra" / "um.wav", mine);
  board_->setStockSigPath((root_ / "outra").u16string());
  board_->waitUntilStockSigsLoaded();
  ASSERT_EQ(board_->answerLine(1, 0), ResultCode::Ok);
  ASSERT_EQ(board_->play(SpeechKind::Number, 1, u"1", u"", u"#", 0), ResultCode::Ok);
  EXPECT_EQ(board_->play(SpeechKind::Number, 1, u"2", u"", u"#", 0), ResultCode::PhraseMissing);
  step(3);
  const Pcm recorded = hangUpAndRead(1);
  EXPECT_TRUE(std::equal(mine.begin(), mine.end(), recorded.begin()));
}

TEST_F(BoardFixture, EachOffHookPeriodIsItsOwnRecording) {
  ASSERT_EQ(board_->answerLine(1, 0), ResultCode::Ok);
  const auto first = board_->recordingPath(1);
  step(2);
  hangUpAndRead(1);
  ASSERT_EQ(board_->answerLine(1, 0), ResultCode::Ok);
  EXPECT_NE(board_->recordingPath(1), first);
  EXPECT_NE(first.filename().string().find("porta1-"), std::string::npos);
  EXPECT_EQ(readWav(first).size(), 2u * kFrame_samples);
}

namespace {

// Holds the loading of one phrase file until let go.
class PhraseGate {
 public:
  explicit PhraseGate(std::string fileName) : fileName_(std::move(fileName)) {}
  // Whether it fails is read once the gate opens: the loader can reach the file before the test says.
  board::prompts::PcmOrError load(const std::filesystem::path& file, const std::atomic<bool>& fails) {
    if (file.filename() == fileName_) {
      std::unique_lock lock(mutex_);
      opened_.wait(lock, [this] { return open_; });
      if (fails.load())
        return board::prompts::PcmOrError::failure("não foi possível ler " + file.string() + ": estragado");
    }
    return board::prompts::loadPrompt(file);
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    opened_.notify_all();
  }

 private:
  std::string fileName_;
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
};

class BoardWhileThePhrasesLoad : public BoardFixture {
 protected:
  void SetUp() override {
    loadPhrase_ = [this](const std::filesystem::path& file) { return gate_.load(file, failsToLoad_); };
    BoardFixture::SetUp();
  }
  void TearDown() override {
    gate_.open();
    BoardFixture::TearDown();
  }
  static Pcm withoutSilence(const Pcm& pcm) {
    Pcm sound;
    std::copy_if(pcm.begin(), pcm.end(), std::back_inserter(sound), [](Sample s) { return s != 0; });
    return sound;
  }

  PhraseGate gate_{"mil.wav"};
  std::atomic<bool> failsToLoad_{false};
};

}  // namespace

TEST_F(BoardWhileThePhrasesLoad, APhraseNeededBeforeItIsDecodedIsWaitedForAndPlayedNotSkipped) {
  ASSERT_EQ(board_->answerLine(1, 0), ResultCode::Ok);
  ASSERT_EQ(board_->play(SpeechKind::Currency, 1, u"1234,56", u"", u"#", 0), ResultCode::Ok);
  step(20);  // "mil" is not there yet: the line waits in silence
  gate_.open();
  board_->waitUntilStockSigsLoaded();
  const Pcm speech = expectedSpeech(ValueKind::Money, u"1234,56");
  step(static_cast<int>(speech.size() / kFrame_samples) + 3);
  const Pcm recorded = hangUpAndRead(1);
  ASSERT_GE(recorded.size(), speech.size() + 20 * kFrame_samples);
  EXPECT_EQ(withoutSilence(recorded), withoutSilence(speech)) << "every phrase, in order";
  EXPECT_TRUE(allSilent(recorded, 0, 20 * kFrame_samples)) << "\"mil\" comes first and was still loading";
}

TEST_F(BoardWhileThePhrasesLoad, APhraseThatFailsWhileAwaitedEndsTheSpeechAndSaysSo) {
  failsToLoad_ = true;
  ASSERT_EQ(board_->answerLine(2, 0), ResultCode::Ok);
  ASSERT_EQ(board_->play(SpeechKind::Cardinal, 2, u"1000", u"", u"#", 0), ResultCode::Ok);
  step(3);
  ::testing::internal::CaptureStderr();
  gate_.open();
  board_->waitUntilStockSigsLoaded();
  step(3);
  const std::string warning = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(warning.find("kantorix4: a fala da porta 2 parou: um sinal de fala não pôde ser lido"), std::string::npos)
      << warning;
  EXPECT_TRUE(allSilent(hangUpAndRead(2), 0, 6 * kFrame_samples));
  ASSERT_EQ(board_->answerLine(2, 0), ResultCode::Ok);
  EXPECT_EQ(board_->play(SpeechKind::Cardinal, 2, u"1000", u"", u"#", 0), ResultCode::PhraseMissing);
  EXPECT_NE(board_->describeError(toInt(ResultCode::PhraseMissing)).find("mil.wav: estragado"), std::string::npos);
}
