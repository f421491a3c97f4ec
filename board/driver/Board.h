// The voice board's driver: its started state, configuration, versions and error descriptions,
// and the entry to its ports. Every call comes from the host's thread.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "driver/BoardConfig.h"
#include "driver/BoardEvents.h"
#include "driver/ResultCode.h"
#include "driver/SavedState.h"

namespace board::driver {

enum class SpeechKind { Currency, Number, Cardinal, Time, Date };

class Board {
 public:
  explicit Board(BoardEvents& events);
  ~Board();
  Board(const Board&) = delete;
  Board& operator=(const Board&) = delete;

  void loadState(const SavedState& state);

  ResultCode startDriver();
  ResultCode stopDriver();
  bool driverEnabled() const { return started_; }

  ResultCode answerLine(int port, std::int32_t settle_ms);
  ResultCode releaseLine(int port);
  ResultCode play(SpeechKind kind, int port, std::u16string_view value, std::u16string_view dateFormat,
                  std::u16string_view digits, std::int32_t silence_ms);
  void playListReset(int port);
  bool playListAppend(int port, int itemKind, std::u16string_view text, std::u16string_view format,
                      std::int32_t silence_ms);
  ResultCode playListStart(int port, std::u16string_view digits);
  void setStockSigPath(std::u16string_view folder);

  ResultCode queryVersion(int selector, std::string& text) const;
  // UTF-8; a failure's own detail (the file, the line, the reason) follows the code's text.
  std::string describeError(std::int16_t code) const;

  const BoardConfig& config() const { return config_; }
  const std::string& stockSigFolder() const { return stockSigFolder_; }

 private:
  ResultCode fail(ResultCode code, std::string detail);

  BoardEvents& events_;
  SavedState state_;
  BoardConfig config_;
  std::string stockSigFolder_;
  bool started_ = false;
  std::map<std::int16_t, std::string> lastDetail_;
};

}  // namespace board::driver
