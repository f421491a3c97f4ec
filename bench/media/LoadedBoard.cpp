// SPDX-License-Identifier: BSD-3-Clause
#include "LoadedBoard.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <thread>

#include "../../tests/support/WavFiles.h"
#include "audioio/NullSoundOutput.h"
#include "farend/FarEndLines.h"
#include "prompts/PromptFile.h"
#include "speech/PhraseTable.h"

namespace bench {

namespace {

namespace fs = std::filesystem;
using board::Pcm;
using board::Sample;

constexpr int kListItems = 30;  // a minute of speech or more, longer than any run
constexpr int kCardinalItem = 4;

// Every phrase different in length (0.3 to 0.9 s) and content, like a recorded voice.
Pcm phraseAudio(std::size_t index) {
  std::mt19937 random(static_cast<unsigned>(index) + 11);
  std::normal_distribution<double> noise(0.0, 1500.0 + 40.0 * static_cast<double>(index % 50));
  Pcm pcm(board::samplesForMs(300) + (index * 613) % board::samplesForMs(600));
  for (auto& s : pcm) s = static_cast<Sample>(std::clamp(noise(random), -32768.0, 32767.0));
  return pcm;
}

board::driver::BoardEnvironment environment(std::shared_ptr<FrameLog>* log) {
  board::driver::BoardEnvironment env = board::driver::BoardEnvironment::standard();
  env.makeClock = [log]() -> std::unique_ptr<board::media::Clock> { return std::make_unique<TimedClock>(*log); };
  // The product's own stand-in on a machine without a sound device.
  env.makeSoundOutput = []() -> std::shared_ptr<board::audioio::SoundOutput> {
    return std::make_shared<board::audioio::NullSoundOutput>();
  };
  env.farEndSocket.clear();  // the callers reach the lines directly, as the server's thread would
  return env;
}

}  // namespace

LoadedBoard::LoadedBoard(fs::path recordings)
    : root_(fs::temp_directory_path() / ("ktx-bench-media-" + std::to_string(::getpid()))),
      recordings_(recordings.empty() ? root_ / "gravacoes" : std::move(recordings)),
      board_(*this, environment(&log_)) {
  fs::remove_all(root_);
  fs::create_directories(root_ / "StockSigs");
  fs::create_directories(root_ / "config" / "kantorix4");
  ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
  ::setenv("XDG_STATE_HOME", (root_ / "state").c_str(), 1);
  const auto phrases = board::speech::allPhrases();
  for (std::size_t i = 0; i < phrases.size(); ++i)
    testsupport::writeWav(root_ / "StockSigs" / (std::string(phrases[i].stem) + ".wav"), phraseAudio(i));
  board_.loadState({(root_ / "StockSigs/").string(), (root_ / "lib").string()});
}

LoadedBoard::~LoadedBoard() {
  stop();
  fs::remove_all(root_);
}

bool LoadedBoard::start(int ports, int mediaThreads, std::shared_ptr<FrameLog> log, std::string& why,
                        const std::string& recordingSettings) {
  std::ofstream(root_ / "config" / "kantorix4" / "kantorix4.conf")
      << "[placa]\nportas = " << ports << "\nnucleos = " << mediaThreads
      << "\n[gravacao]\nativa = sim\npasta = " << recordings_.string() << "\n"
      << recordingSettings;
  log_ = std::move(log);
  const auto code = board_.startDriver();
  if (code != board::driver::ResultCode::Ok) {
    why = board_.describeError(board::driver::toInt(code));
    return false;
  }
  ports_ = ports;
  return true;
}

void LoadedBoard::answerAll() {
  auto& lines = dynamic_cast<board::farend::FarEndLines&>(*board_.lines());
  for (int port = 1; port <= ports_; ++port) {
    lines.link(port)->ring(true);
    board_.answerLine(port, 0);
  }
}

void LoadedBoard::startCallers(const Callers& callers) {
  callers_ =
      std::make_unique<FarEndCallers>(dynamic_cast<board::farend::FarEndLines&>(*board_.lines()), ports_, callers);
}

void LoadedBoard::speak(int stagger_frames) {
  const int perFrame = std::max(1, ports_ / std::max(1, stagger_frames));
  auto due = std::chrono::steady_clock::now();
  for (int port = 1; port <= ports_; ++port) {
    board_.playListReset(port);
    for (int item = 0; item < kListItems; ++item) {
      const auto value = std::to_string((port * 7919 + item * 104729) % 999'999 + 1);
      board_.playListAppend(port, kCardinalItem, std::u16string(value.begin(), value.end()), u"", 0);
    }
    board_.playListStart(port, u"#");
    if (port % perFrame == 0) {
      due += std::chrono::milliseconds(board::kFrame_ms);
      std::this_thread::sleep_until(due);
    }
  }
}

void LoadedBoard::stop() {
  callers_.reset();
  if (board_.driverEnabled()) board_.stopDriver();
  ports_ = 0;
  std::error_code ignored;
  for (const auto& file : fs::directory_iterator(recordings_, ignored))
    if (file.path().filename().string().rfind("porta", 0) == 0) fs::remove(file.path(), ignored);
}

std::vector<board::PcmPtr> LoadedBoard::phrases() const {
  std::vector<board::PcmPtr> clips;
  for (const auto& phrase : board::speech::allPhrases())
    if (auto clip = board::prompts::loadPrompt(root_ / "StockSigs" / (std::string(phrase.stem) + ".wav")))
      clips.push_back(clip.pcm);
  return clips;
}

}  // namespace bench
