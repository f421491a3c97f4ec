// SPDX-License-Identifier: BSD-3-Clause
// The board under faults of what it reads and writes: a recordings folder that fails after the
// start costs calls their recordings, never the calls; a FIFO or a folder where a file should be
// fails what asked for it, naming it; every refusal's reason reaches the port's description and
// the trace.
#include <sndfile.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "BoardFixture.h"

using namespace board::driver;
using namespace board::driver::testing;
using board::kFrame_samples;
using board::kSampleRate_hz;
using board::Pcm;
using board::speech::ValueKind;
namespace fs = std::filesystem;

namespace {

// Breaks the board's files and folders on purpose, then checks the calls, result codes, error
// output and trace. The recording tests share a helper that makes a whole call on a port and
// compares what the far end heard with the expected speech, so a lost recording can be told from a
// damaged call. They capture stderr around the calls to count the reports of failure and recovery.
// The trace is read only after the driver stops, when it is complete. The last two tests cover
// refused sounds, values and folders.
std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  // Resumes after each match, so overlaps count once: "aaa" holds "aa" one time. The part must not
  // be empty, or the search would never move on.
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

class FailingRecordings : public BoardFixture {
 protected:
  // The fixture's SetUp asks for this text after it has set root_, which the path is built from.
  std::string configText() override { return "[gravacao]\npasta = " + folder().string() + "\n"; }
  fs::path folder() const { return root_ / "gravacoes"; }

  // Rings, answers and speaks on `port`, taking what the far end hears; true when it heard the
  // whole speech, as from a line whose recording works.
  bool answeredAndHeard(int port, int extraFrames = 0) {
    auto link = farEnd().link(port);
    link->listen(true);
    link->ring(true);
    step(2);
    if (board_->answerLine(port, 0) != ResultCode::Ok) {
      // ASSERT macros need a function returning void, so this records the failure and returns
      // false instead.
      ADD_FAILURE() << "port " << port << ": " << board_->describeError(toInt(ResultCode::LineFailure));
      return false;
    }
    if (board_->play(SpeechKind::Currency, port, u"12,50", u"", u"#", 0) != ResultCode::Ok) return false;
    const Pcm speech = expectedSpeech(ValueKind::Money, u"12,50");
    Pcm heard;
    // The division drops a partial last frame and the 1 adds it back: speech of 2.5 frames takes 3
    // steps. Extra frames keep the call going after the speech.
    const int frames = static_cast<int>(speech.size() / kFrame_samples) + 1 + extraFrames;
    for (int frame = 0; frame < frames; ++frame) {
      step(1);
      Pcm part(kFrame_samples);
      // The far end may have less than a full frame waiting, so the buffer is cut to the count it
      // returns.
      part.resize(link->takeFromBoard(part));
      heard.insert(heard.end(), part.begin(), part.end());
    }
    // The size is tested first because std::equal reads as many samples from heard as speech
    // holds.
    return heard.size() >= speech.size() && std::equal(speech.begin(), speech.end(), heard.begin());
  }

  static constexpr const char* kFailing = "kantorix4: as gravações das chamadas estão falhando em ";
  static constexpr const char* kWorking = "kantorix4: as gravações das chamadas voltaram a funcionar em ";
};

TEST_F(FailingRecordings, AFileInTheFoldersPlaceCostsTheNextCallsTheirRecordingsNotTheCalls) {
  // A call before the fault shows that recording works, so the later failures come from the
  // folder.
  ASSERT_TRUE(answeredAndHeard(1));
  ASSERT_EQ(board_->releaseLine(1), ResultCode::Ok);
  // Moving the folder away frees its name for a plain file, under which no recording can be
  // created.
  fs::rename(folder(), root_ / "guardada");
  std::ofstream(folder()) << "não é uma pasta";

  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(answeredAndHeard(2));
  EXPECT_TRUE(answeredAndHeard(3));
  const std::string failing = ::testing::internal::GetCapturedStderr();
  // Two calls lose their recordings, but the failure is reported once and not per call.
  EXPECT_EQ(occurrences(failing, kFailing + folder().string()), 1u) << failing;
  EXPECT_NE(failing.find("não é uma pasta"), std::string::npos) << failing;
  // A call that never had a recording still releases with Ok and has an empty path; one cut short
  // midway releases with LineFailure, as the full-disk test expects.
  EXPECT_EQ(board_->releaseLine(2), ResultCode::Ok);
  EXPECT_EQ(board_->recordingPath(2), fs::path());

  // The file has to go first, since a folder cannot be renamed over it.
  fs::remove(folder());
  fs::rename(root_ / "guardada", folder());
  ::testing::internal::CaptureStderr();
  // The driver was not restarted, so the next call alone must find the folder usable again.
  EXPECT_TRUE(answeredAndHeard(4));
  const std::string working = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(working.find(kWorking + folder().string()), std::string::npos) << working;
  EXPECT_EQ(working.find(kFailing), std::string::npos) << working;
  EXPECT_EQ(board_->releaseLine(4), ResultCode::Ok);
  // One more frame lets the engine release the line; the flush then completes the file before it
  // is read.
  step(1);
  board_->flushRecordings();
  EXPECT_FALSE(readWav(board_->recordingPath(4)).empty());

  ASSERT_EQ(board_->stopDriver(), ResultCode::Ok);
  const std::string trace = traceText();
  // Both calls began with the folder already broken, so they are without a recording from second
  // 0.
  for (int port : {2, 3})
    EXPECT_NE(trace.find("porta " + std::to_string(port) + ": a chamada segue sem gravação a partir do segundo 0: "),
              std::string::npos)
        << trace;
  EXPECT_EQ(trace.find("porta 4: a chamada segue sem gravação"), std::string::npos) << trace;
}

// A small file system of its own for the recordings, mounted over their folder while the test runs.
class FullDisk : public FailingRecordings {
 protected:
  static constexpr std::size_t kDisk_bytes = 256 * 1024;

  void SetUp() override {
    // Runs first because folder() depends on root_, which the base sets.
    FailingRecordings::SetUp();
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
    // The size option becomes size=262144, small enough for a test to fill.
    if (::mount("tmpfs", folder().c_str(), "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC,
                ("size=" + std::to_string(kDisk_bytes) + ",mode=0700").c_str()) != 0)
      GTEST_SKIP() << "a tmpfs could not be mounted here: " << std::strerror(errno);
    // Set only after a successful mount, so TearDown, which also runs for a skipped test, never
    // unmounts anything else.
    mounted_ = true;
  }
  void TearDown() override {
    board_.reset();  // every recording closed before its disk goes
    // Has to come before the base removes the temporary folder. MNT_DETACH takes the mount away
    // even if something still holds it open.
    if (mounted_) ::umount2(folder().c_str(), MNT_DETACH);
    BoardFixture::TearDown();
  }
  // Leaves `room` bytes free, in whole pages.
  void fillLeaving(std::size_t room) {
    std::ofstream filler(folder() / "enchimento", std::ios::binary);
    const std::string page(4096, 'x');
    // With room at 65536, pages are written while used is at most 192512: 48 pages, or 196608 of
    // the 262144 bytes.
    for (std::size_t used = 0; used + room + page.size() <= kDisk_bytes; used += page.size()) filler << page;
  }

  bool mounted_ = false;
};

TEST_F(FullDisk, ARecordingCutByAFullDiskGoesOnInTheSameCallOnceThereIsRoom) {
  fillLeaving(64 * 1024);  // about two seconds of a call's two channels
  auto caller = farEnd().link(1);
  caller->ring(true);
  step(2);
  ::testing::internal::CaptureStderr();
  ASSERT_EQ(board_->answerLine(1, 0), ResultCode::Ok);
  ASSERT_EQ(board_->play(SpeechKind::Number, 1, u"999999999999", u"", u"#", 0), ResultCode::Ok);
  // The caller says frame n of the call as the value n + 1.
  int said = 0;
  const auto talk = [&](int frames) {
    for (int n = 0; n < frames; ++n) {
      caller->sendToBoard(Pcm(kFrame_samples, static_cast<board::Sample>(++said)));
      step(1);
    }
  };
  talk(4 * 50);  // four seconds: the disk fills during the call
  auto second = farEnd().link(2);
  second->ring(true);
  talk(2);
  ASSERT_EQ(board_->answerLine(2, 0), ResultCode::Ok) << "no room for its recording, and the call is answered";
  const std::string failing = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(occurrences(failing, kFailing + folder().string()), 1u) << failing;
  EXPECT_NE(failing.find("sem espaço no dispositivo"), std::string::npos) << failing;

  fs::remove(folder() / "enchimento");
  ::testing::internal::CaptureStderr();
  talk(2 * 50);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find(kWorking), std::string::npos);
  EXPECT_EQ(board_->releaseLine(1), ResultCode::Ok);
  step(1);
  board_->flushRecordings();

  // One file, the whole call in its time: what waited in memory while the disk was full is in
  // its place.
  const Pcm heard = readWav(board_->recordingPath(1), 1);
  ASSERT_EQ(heard.size(), static_cast<std::size_t>(said) * kFrame_samples);
  for (std::size_t n = 0; n < heard.size() / kFrame_samples; ++n)
    ASSERT_EQ(heard[n * kFrame_samples], static_cast<board::Sample>(n + 1)) << "frame " << n;
  EXPECT_EQ(fs::file_size(board_->recordingPath(1)), 44u + heard.size() * 4) << "the header says what the file holds";

  ASSERT_EQ(board_->stopDriver(), ResultCode::Ok);
  const std::string trace = traceText();
  EXPECT_NE(trace.find("porta 1: a gravação não pôde ser escrita a partir de 00:00:0"), std::string::npos) << trace;
  EXPECT_NE(trace.find("porta 1: a gravação voltou a ser escrita em 00:00:0"), std::string::npos) << trace;
  EXPECT_EQ(trace.find("gravação da porta 1 perdeu"), std::string::npos) << trace;
  EXPECT_NE(trace.find("porta 2: a chamada segue sem gravação a partir do segundo 0: "), std::string::npos) << trace;
}

// A file or a folder the board reads where it should not: what asked for it fails, naming it.
TEST_F(BoardFixture, AFifoOrAFolderWhereAFileShouldBeFailsWhatAskedForItNamingIt) {
  const fs::path fifo = root_ / "fifo.wav";
  // Opening a FIFO to read normally blocks until a writer appears, and none does here, so the
  // board must notice the file's type rather than wait.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path folder = root_ / "pasta.wav";
  fs::create_directory(folder);
  // A play on an idle line returns LineOnHook, which would hide the errors wanted below.
  ASSERT_EQ(board_->answerLine(1, 0), ResultCode::Ok);
  for (const auto& [file, kind] : {std::pair{fifo, "um FIFO"}, std::pair{folder, "uma pasta"}}) {
    EXPECT_FALSE(board_->playListAppend(1, 0, file.u16string(), u"", 0)) << file;
    const std::string why = board_->describeError(toInt(ResultCode::SoundFileUnreadable));
    EXPECT_NE(why.find("porta 1: não foi possível ler " + file.string() + ": não é um arquivo comum, é " + kind),
              std::string::npos)
        << why;
  }
  // A phrase of the stock-signal folder, as a FIFO and as a folder.
  const fs::path stock = root_ / "StockSigs";
  // mkfifo fails when the name is taken, so the fixture's clip is removed first.
  fs::remove(stock / "mil.wav");
  ASSERT_EQ(::mkfifo((stock / "mil.wav").c_str(), 0600), 0);
  fs::remove(stock / "dois.wav");
  fs::create_directory(stock / "dois.wav");
  // The phrases were loaded when the fixture started; setting the path again loads the changed
  // folder, and the wait keeps the plays from running ahead of it.
  board_->setStockSigPath(stock.u16string());
  board_->waitUntilStockSigsLoaded();
  // 1000 is spoken with mil.wav and 2 with dois.wav, so each value meets one of the two replaced
  // files.
  for (const auto& [value, kind] : {std::pair{u"1000", "um FIFO"}, std::pair{u"2", "uma pasta"}}) {
    EXPECT_EQ(board_->play(SpeechKind::Cardinal, 1, value, u"", u"#", 0), ResultCode::PhraseMissing);
    const std::string why = board_->describeError(toInt(ResultCode::PhraseMissing));
    EXPECT_NE(why.find(std::string("não é um arquivo comum, é ") + kind), std::string::npos) << why;
  }
  // The recordings folder itself.
  ASSERT_EQ(board_->stopDriver(), ResultCode::Ok);
  // The folder is taken from the configuration at start, so the driver is stopped before the text
  // changes and started again after.
  writeConfig("[gravacao]\npasta = " + fifo.string() + "\n");
  EXPECT_EQ(board_->startDriver(), ResultCode::LineFailure);
  const std::string why = board_->describeError(toInt(ResultCode::LineFailure));
  EXPECT_NE(why.find("não é possível gravar as chamadas em " + fifo.string() + ": não é uma pasta"), std::string::npos)
      << why;
}

TEST_F(BoardFixture, ARefusedPhraseFileAndAnOverLongValueGiveTheirReasonToThePortAndTheTrace) {
  SF_INFO format{};
  format.samplerate = 2000;
  format.channels = 1;
  format.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  // Opening for writing replaces the fixture's clip with a well-formed file whose only oddity is
  // its rate of 2000 Hz.
  SNDFILE* slow = sf_open((root_ / "StockSigs" / "mil.wav").c_str(), SFM_WRITE, &format);
  ASSERT_NE(slow, nullptr);
  const Pcm tone(2000, 500);
  sf_write_short(slow, tone.data(), static_cast<sf_count_t>(tone.size()));
  // Closing completes the header, so it must happen before the folder is loaded again.
  sf_close(slow);
  board_->setStockSigPath((root_ / "StockSigs").u16string());
  board_->waitUntilStockSigsLoaded();
  ASSERT_EQ(board_->answerLine(3, 0), ResultCode::Ok);

  EXPECT_EQ(board_->play(SpeechKind::Cardinal, 3, u"1000", u"", u"#", 0), ResultCode::PhraseMissing);
  const std::string rate = "a taxa de amostragem de " + (root_ / "StockSigs" / "mil.wav").string() + " (2000 Hz)";
  const std::string phraseWhy = board_->describeError(toInt(ResultCode::PhraseMissing));
  EXPECT_NE(phraseWhy.find("porta 3: " + rate), std::string::npos) << phraseWhy;

  // One character over the limit of 1000 that the message quotes.
  const std::u16string longValue(1001, u'1');
  EXPECT_EQ(board_->play(SpeechKind::Number, 3, longValue, u"", u"#", 0), ResultCode::ValueRejected);
  const std::string tooLong = "valor longo demais (1001 caracteres; o máximo é 1000)";
  const std::string valueWhy = board_->describeError(toInt(ResultCode::ValueRejected));
  EXPECT_NE(valueWhy.find("porta 3: " + tooLong), std::string::npos) << valueWhy;

  // Port 2 was never answered, so this refusal is expected; the last check looks for its port in
  // the trace.
  EXPECT_EQ(board_->releaseLine(2), ResultCode::LineAlreadyOnHook);
  ASSERT_EQ(board_->stopDriver(), ResultCode::Ok);
  const std::string trace = traceText();
  // A traced refusal joins the general text of its result code, the port and the particular
  // reason, in that order.
  EXPECT_NE(trace.find("recusado: Sinal de fala ausente ou ilegível: porta 3: " + rate), std::string::npos) << trace;
  EXPECT_NE(trace.find("recusado: Valor não pode ser falado: porta 3: " + tooLong), std::string::npos) << trace;
  EXPECT_NE(trace.find("porta 2"), std::string::npos) << trace;
}

}  // namespace
