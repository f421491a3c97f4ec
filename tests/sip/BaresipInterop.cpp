// SPDX-License-Identifier: BSD-3-Clause
// One whole call from baresip, Debian's softphone, as a user would make it: it dials port 1,
// the board rings and is answered, speaks an amount of money, and hangs up; what baresip heard
// is the board's speech through G.711, and the build's own speech reaches it at a telephone level.
#include <spandsp.h>
#include <sys/wait.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <optional>

#include "SipBoardFixture.h"
#include "driver/Utterance.h"
#include "loudness/ActiveSpeechLevel.h"
#include "prompts/PhraseStore.h"
#include "prompts/PromptFile.h"
#include "support/RealTimePacer.h"

using namespace board::sip::testing;
using board::Pcm;
using board::driver::ResultCode;
using board::driver::SpeechKind;
using board::line::HookState;

namespace {

// Sets a real softphone against the board and looks for the board's speech in the softphone's
// recording. The test writes baresip's configuration, then starts two threads: phone_ blocks in
// the shell command that runs baresip, and pacer_ steps the board's clock. The main thread
// answers, plays, waits by counting clock frames and releases the line. Only after phone_ is
// joined are the exit status and the recording read.
bool haveBaresip() { return std::system("command -v baresip >/dev/null 2>&1") == 0; }

// Gives an empty string when there is no log yet, so it can be used in any failure message.
std::string log(const std::filesystem::path& home) {
  std::ifstream in(home / "baresip.log");
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

class BaresipCallsTheBoard : public SipBoardFixture {
 protected:
  void TearDown() override {
    pacer_.reset();
    if (phone_.joinable()) phone_.join();
    SipBoardFixture::TearDown();
  }
  // The stepped clock keeps real time, as baresip does.
  void paceTheClock() {
    pacer_.emplace(std::chrono::milliseconds(board::kFrame_ms), [this] { return clock_->step(1); });
  }

  // baresip dials port 1 and records what it hears into HOME/*-dec.wav; the clock is paced from then on.
  void dialPort1(const std::filesystem::path& home, int& status) {
    std::filesystem::create_directories(home);
    std::ofstream(home / "config") << "poll_method epoll\n"
                                   << "sip_listen 127.0.0.1:" << freeLoopbackPort() << "\n"
                                   << "audio_player aubridge,nada\naudio_alert aubridge,nada\n"
                                   << "audio_source aufile," << (home / "voz.wav").string() << "\n"
                                   << "rtp_ports 40000-40999\n"
                                   << "module_path /usr/lib/baresip/modules\n"
                                   << "module g711.so\nmodule aufile.so\nmodule aubridge.so\nmodule sndfile.so\n"
                                   << "module_app account.so\nmodule_app menu.so\n"
                                   << "snd_path " << home.string() << "\n";
    // The caller says nothing: ten seconds of silence.
    ASSERT_TRUE(testsupport::writeWav(home / "voz.wav", Pcm(10 * board::kSampleRate_hz, 0)));
    std::ofstream(home / "accounts") << "<sip:chamador@127.0.0.1>;regint=0;audio_codecs=PCMA\n";
    std::ofstream(home / "contacts") << "";
    const std::string command = "timeout 30 baresip -f '" + home.string() + "' -t 12 -e '/dial " + uri("porta1") +
                                "' </dev/null >'" + (home / "baresip.log").string() + "' 2>&1";
    phone_ = std::thread([command, &status] { status = std::system(command.c_str()); });
    paceTheClock();
  }

  // Port 1 rings, is answered and speaks `amount`, `speech_samples` long; then baresip is given
  // 600 ms more for its jitter buffer and the call is hung up.
  void answerAndSpeak(const std::filesystem::path& home, std::u16string_view amount, std::size_t speech_samples) {
    ASSERT_TRUE(eventually([&] { return rings() > 0; }, std::chrono::seconds(10))) << "see " << home / "baresip.log";
    ASSERT_EQ(board_->answerLine(1, 0), ResultCode::Ok);
    const std::uint64_t playedFrom = clock_->framesRun();
    ASSERT_EQ(board_->play(SpeechKind::Currency, 1, amount, u"", u"#", 0), ResultCode::Ok) << log(home);
    const std::uint64_t speechFrames = (speech_samples + board::kFrame_samples - 1) / board::kFrame_samples;
    const std::uint64_t bufferFrames = 600 / board::kFrame_ms;
    ASSERT_TRUE(eventually([&] { return clock_->framesRun() >= playedFrom + speechFrames + bufferFrames; },
                           std::chrono::seconds(30)));
    ASSERT_EQ(board_->releaseLine(1), ResultCode::Ok);
    phone_.join();
  }

  static std::filesystem::path decodedRecording(const std::filesystem::path& home) {
    for (const auto& entry : std::filesystem::directory_iterator(home))
      if (entry.path().filename().string().find("-dec.wav") != std::string::npos) return entry.path();
    return {};
  }

  std::optional<testsupport::RealTimePacer> pacer_;
  std::thread phone_;
};

TEST_F(BaresipCallsTheBoard, AWholeCallFromTheSoftphoneHearsTheBoardsSpeech) {
  if (!haveBaresip()) GTEST_SKIP() << "baresip is not installed";
  const auto home = root_ / "baresip";
  int status = -1;
  dialPort1(home, status);
  const Pcm speech = expectedSpeech(board::speech::ValueKind::Money, u"1234,56");
  answerAndSpeak(home, u"1234,56", speech.size());
  if (HasFatalFailure()) return;
  EXPECT_TRUE(WIFEXITED(status)) << "see " << home / "baresip.log";

  const std::filesystem::path heard = decodedRecording(home);
  ASSERT_FALSE(heard.empty()) << "baresip recorded nothing; see " << home / "baresip.log";
  const Pcm decoded = board::driver::testing::readWav(heard);
  const Pcm wanted = throughAlaw(speech);
  ASSERT_GE(decoded.size(), wanted.size());
  bool found = false;
  for (std::size_t at = 0; !found && at + wanted.size() <= decoded.size(); ++at)
    found = std::equal(wanted.begin(), wanted.end(), decoded.begin() + static_cast<long>(at));
  EXPECT_TRUE(found) << "the speech is not in what baresip heard, back to back";
}

// The stock signals the build made, as the softphone hears them: at a telephone level.
TEST_F(BaresipCallsTheBoard, TheSoftphoneHearsTheBuiltSpeechAtATelephoneLevel) {
  if (!haveBaresip()) GTEST_SKIP() << "baresip is not installed";
  const std::string builtSet = KTX_BUILT_STOCKSIGS;
  board_->setStockSigPath(std::u16string(builtSet.begin(), builtSet.end()));
  board_->waitUntilStockSigsLoaded();
  board::prompts::PhraseStore phrases(board::driver::phraseStems(), board::prompts::loadPrompt);
  phrases.setFolder(builtSet);
  phrases.waitUntilLoaded();
  std::size_t speech_samples = 0;
  for (const auto& segment :
       board::driver::speakValue(board::speech::ValueKind::Money, u"1234567,89", u"", phrases).segments)
    speech_samples += segment.sampleCount();
  ASSERT_GT(speech_samples, 0U);

  const auto home = root_ / "baresip";
  int status = -1;
  dialPort1(home, status);
  answerAndSpeak(home, u"1234567,89", speech_samples);
  if (HasFatalFailure()) return;

  const std::filesystem::path heard = decodedRecording(home);
  ASSERT_FALSE(heard.empty()) << "baresip recorded nothing; see " << home / "baresip.log";
  const Pcm decoded = board::driver::testing::readWav(heard);
  const auto level = board::loudness::measureActiveSpeechLevel(decoded, board::kSampleRate_hz);
  EXPECT_NEAR(level.active_dbm0, -18.0, 1.0);
  EXPECT_LT(level.peak_dbfs, -1.0);
}
