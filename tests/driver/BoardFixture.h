// SPDX-License-Identifier: BSD-3-Clause
// A started board on a stepped clock, with a stock-signal folder of synthetic clips (each phrase
// a distinct level and length) so that what a call recorded can be checked sample for sample.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>

#include "../support/TempFolder.h"
#include "../support/WavFiles.h"
#include "audioio/RecordingWriter.h"
#include "audioio/SoundOutput.h"
#include "driver/Board.h"
#include "driver/InBandDigits.h"
#include "farend/FarEndLines.h"
#include "media/SteppedClock.h"
#include "simulated/SimulatedLineKind.h"
#include "simulated/SimulatedLines.h"
#include "speech/PhraseTable.h"
#include "speech/SpeechGrammar.h"

namespace board::driver::testing {

inline void writeWav(const std::filesystem::path& file, const Pcm& pcm) {
  ASSERT_TRUE(testsupport::writeWav(file, pcm)) << file;
}
using testsupport::readWav;

struct RecordedEvents : BoardEvents {
  std::mutex mutex;
  std::vector<int> rings;
  std::vector<std::pair<int, int>> digits;
  void ringDetected(int port) override {
    std::lock_guard lock(mutex);
    rings.push_back(port);
  }
  void digitDetected(int port, int digit) override {
    std::lock_guard lock(mutex);
    digits.push_back({port, digit});
  }
};

// The board makes its media threads' clocks at each start and lets them go at its stop: each
// one is stepped through the fixture's list while it lives, and leaves the list with it.
class ListedClock final : public media::Clock {
 public:
  ListedClock(std::vector<media::SteppedClock*>& list, media::SteppedClock*& first) : list_(list), first_(first) {
    list_.push_back(&clock_);
    first_ = list_.front();
  }
  ~ListedClock() override {
    std::erase(list_, &clock_);
    first_ = list_.empty() ? nullptr : list_.front();
  }
  void start() override { clock_.start(); }
  bool waitNextFrame() override { return clock_.waitNextFrame(); }
  void stop() override { clock_.stop(); }

 private:
  std::vector<media::SteppedClock*>& list_;
  media::SteppedClock*& first_;
  media::SteppedClock clock_;
};

class BoardFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::make_unique<testsupport::TempFolder>("ktx-board");
    root_ = folder_->path();
    ASSERT_FALSE(root_.empty());
    std::filesystem::create_directories(root_ / "StockSigs");
    ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (root_ / "state").c_str(), 1);
    int i = 0;
    for (const auto& phrase : speech::allPhrases()) {
      Pcm pcm(static_cast<std::size_t>(90 + 37 * i), static_cast<Sample>(100 * (i + 1)));
      clips_[std::string(phrase.stem)] = pcm;
      writeWav(root_ / "StockSigs" / (std::string(phrase.stem) + ".wav"), pcm);
      ++i;
    }
    BoardEnvironment env;
    env.makeClock = [this] { return std::make_unique<ListedClock>(clocks_, clock_); };
    env.makeSoundOutput = [] { return std::shared_ptr<audioio::SoundOutput>(); };
    env.makeDetector = []() -> std::unique_ptr<media::DigitDetector> { return std::make_unique<InBandDigits>(); };
    env.farEndSocket = farEndSocket();
    env.makeRecordingPace = [this] { return recordingPace(); };
    env.recordingDiskGate = [this] { return beforeRecordingWrite(); };
    // The simulated lines as the configuration would make them, kept for farEnd().
    env.makeLines = [this](const BoardConfig& config, line::LinePorts& ports) -> std::unique_ptr<line::LineSet> {
      if (config.lineKind != simulated::kSimulatedKindName) return nullptr;
      auto lines = std::make_unique<simulated::SimulatedLines>(config.portCount, std::move(ports), farEndSocket());
      farEnd_ = lines.get();
      return lines;
    };
    if (const auto text = configText(); !text.empty()) writeConfig(text);
    env.loadPhrase = loadPhrase_;
    board_ = std::make_unique<Board>(events_, std::move(env));
    board_->loadState({(root_ / "StockSigs/").string(), (root_ / "lib").string()});
    ASSERT_EQ(board_->startDriver(), ResultCode::Ok);
    // Sample-for-sample checks want every phrase there before the first frame.
    if (!loadPhrase_) board_->waitUntilStockSigsLoaded();
  }
  void TearDown() override {
    board_.reset();
    folder_.reset();
  }

  // The user's configuration the board starts with; empty: none.
  virtual std::string configText() { return {}; }
  // Writes the user's configuration, private to its owner as one that holds a password must be.
  void writeConfig(const std::string& text) {
    const auto file = root_ / "config" / "kantorix4" / "kantorix4.conf";
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << text;
    std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  }
  // The board's trace as written so far; complete once the board has stopped.
  std::string traceText() const {
    std::ifstream in(root_ / "state" / "kantorix4" / "placa.log");
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Where the far-end server listens; empty: no server.
  virtual std::filesystem::path farEndSocket() { return {}; }
  // When the recording writer runs its passes; null: its own pace, every 50 ms of real time.
  virtual std::unique_ptr<media::Clock> recordingPace() { return nullptr; }
  // Before each write of a recording, on the thread that writes: may block, or fail it (an errno).
  virtual int beforeRecordingWrite() { return 0; }

  // Steps every media thread the way the wall clock would let the disk keep up: the recordings
  // are written every couple of frames, as the writer's own pass does in real time (a test steps
  // far faster).
  void step(int frames) {
    constexpr int kFramesPerWriterPass = audioio::RecordingWriter::kWritePeriod_ms / kFrame_ms;
    for (int done = 0; done < frames; done += kFramesPerWriterPass) {
      for (auto* clock : clocks_) ASSERT_TRUE(clock->step(std::min(kFramesPerWriterPass, frames - done)));
      board_->flushRecordings();
    }
  }
  // The simulated lines as the far-end server sees them: callers ring, talk and hang up here.
  farend::FarEndLines& farEnd() { return *farEnd_; }

  // The phrases the grammar says for the value, as the synthetic clips, back to back.
  Pcm expectedSpeech(speech::ValueKind kind, std::u16string_view value, std::u16string_view format = u"") {
    Pcm out;
    for (auto phrase : speech::compose(kind, value, format).phrases) {
      if (phrase == speech::kShortPause) {
        out.insert(out.end(), samplesForMs(kShortPause_ms), 0);
        continue;
      }
      const Pcm& clip = clips_.at(std::string(phrase));
      out.insert(out.end(), clip.begin(), clip.end());
    }
    return out;
  }

  // Hangs up and lets the engine release the line, so the recording is complete.
  Pcm hangUpAndRead(int port) {
    EXPECT_EQ(board_->releaseLine(port), ResultCode::Ok);
    step(1);
    board_->flushRecordings();
    return readWav(board_->recordingPath(port));
  }

  // Set before SetUp to decode the phrases another way; the start then does not wait for them.
  prompts::PhraseStore::Loader loadPhrase_;
  std::unique_ptr<testsupport::TempFolder> folder_;
  std::filesystem::path root_;
  std::map<std::string, Pcm> clips_;
  RecordedEvents events_;
  media::SteppedClock* clock_ = nullptr;      // the first media thread's
  std::vector<media::SteppedClock*> clocks_;  // every media thread's, of the start now running
  std::unique_ptr<Board> board_;
  farend::FarEndLines* farEnd_ = nullptr;  // the board's latest simulated lines
};

}  // namespace board::driver::testing
