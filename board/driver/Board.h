// SPDX-License-Identifier: BSD-3-Clause
// The voice board's driver: its started state, configuration, versions and error descriptions,
// and its ports: lines of the configured kind, served by one media engine. Calls come from the
// host's thread; line events come from the port's media thread. The lines change on their own
// threads too (a caller hangs up) without ever waiting for the driver.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "audioio/RecordingHealth.h"
#include "audioio/RecordingWriter.h"
#include "driver/BoardConfig.h"
#include "driver/BoardEnvironment.h"
#include "driver/BoardEvents.h"
#include "driver/ItemKind.h"
#include "driver/ResultCode.h"
#include "driver/SavedState.h"
#include "driver/Utterance.h"
#include "line/LineSet.h"
#include "media/EngineListener.h"
#include "media/MediaEngine.h"
#include "prompts/PhraseStore.h"
#include "prompts/PromptCache.h"

namespace board::driver {

enum class SpeechKind { Currency, Number, Cardinal, Time, Date };

class Board : private media::EngineListener {
 public:
  explicit Board(BoardEvents& events, BoardEnvironment environment = BoardEnvironment::standard());
  ~Board() override;
  Board(const Board&) = delete;
  Board& operator=(const Board&) = delete;

  void loadState(const SavedState& state);

  ResultCode startDriver();
  ResultCode stopDriver();
  bool driverEnabled() const { return started_; }

  // settle_ms: how long after going off hook the line carries no audio yet.
  ResultCode answerLine(int port, std::int32_t settle_ms);
  ResultCode releaseLine(int port);
  // digits: the keys that stop the play; silence_ms: quiet after the speech.
  ResultCode play(SpeechKind kind, int port, std::u16string_view value, std::u16string_view dateFormat,
                  std::u16string_view digits, std::int32_t silence_ms);
  void playListReset(int port);
  // True when the item was understood and its audio found; it then plays at PlayListStart.
  bool playListAppend(int port, int itemKind, std::u16string_view text, std::u16string_view format,
                      std::int32_t silence_ms);
  ResultCode playListStart(int port, std::u16string_view digits);
  // Starts decoding the folder's phrases on a thread of their own and returns at once.
  void setStockSigPath(std::u16string_view folder);
  // Returns once the stock-signal folder's phrases are decoded or failed (tools and tests).
  void waitUntilStockSigsLoaded() const { phrases_.waitUntilLoaded(); }

  ResultCode queryVersion(int selector, std::string& text) const;
  // UTF-8; a failure's own detail (the file, the line, the reason) follows the code's text.
  std::string describeError(std::int16_t code) const;

  const BoardConfig& config() const { return config_; }
  // The recording of the port's current or last call (empty when none).
  std::filesystem::path recordingPath(int port) const;
  // Returns once the recordings of every call that ended are written and closed.
  void flushRecordings();
  // Tests reach the engine to inject what a line would hear, and the lines to act as callers.
  media::MediaEngine* engine() { return engine_.get(); }
  line::LineSet* lines() { return lines_.get(); }
  // What the trace names the call on `port` (1..) by; empty when there is none or the kind names
  // none. Any thread while the board runs: the engine stops before the ports go.
  std::string callTagOf(int port) const;

 private:
  struct Port {
    Port(int n, line::Line& l) : number(n), line(&l) {}
    int number;
    line::Line* line;
    std::uint64_t settleFrames = 0;
    std::vector<media::Segment> playList;
    std::filesystem::path lastRecording;
    std::shared_ptr<audioio::RecordingTrack> recording;
  };

  void onDigit(int port, int value) override;
  void onPlayFinished(int port, std::uint64_t playId, media::PlayEnd how) override;

  ResultCode fail(ResultCode code, std::string detail);
  // fail, for a command on `port`: the description names the port, and the trace has the reason.
  ResultCode refuse(int port, ResultCode code, std::string detail);
  void openTrace();
  // The port, or null after recording why not.
  Port* checkedPort(int port, ResultCode& code);
  ResultCode startPlay(Port& port, std::vector<media::Segment> segments, std::u16string_view digits,
                       std::int32_t silence_ms);
  std::filesystem::path recordingFolder() const;

  mutable std::mutex mutex_;
  BoardEvents& events_;
  BoardEnvironment environment_;
  SavedState state_;
  BoardConfig config_;
  std::string stockSigFolder_;
  bool started_ = false;
  std::map<std::int16_t, std::string> lastDetail_;

  prompts::PhraseStore phrases_;
  prompts::PromptCache soundFiles_;
  std::shared_ptr<audioio::SoundOutput> sound_;
  audioio::RecordingHealth recordingHealth_;  // before the writer, which tells it
  audioio::RecordingWriter recordings_;
  std::shared_ptr<std::atomic<int>> listenedPort_ = std::make_shared<std::atomic<int>>(0);
  std::vector<std::unique_ptr<media::Clock>> clocks_;  // one per media thread
  std::unique_ptr<media::MediaEngine> engine_;
  std::unique_ptr<line::LineSet> lines_;
  std::vector<Port> ports_;
  std::uint64_t nextPlayId_ = 1;
};

}  // namespace board::driver
