#include "driver/Board.h"

#include "driver/ErrorTexts.h"
#include "driver/TextCodec.h"
#include "driver/Version.h"

namespace board::driver {

Board::Board(BoardEvents& events) : events_(events) {}

Board::~Board() = default;

void Board::loadState(const SavedState& state) {
  state_ = state;
  stockSigFolder_ = state.stockSigFolder;
}

ResultCode Board::fail(ResultCode code, std::string detail) {
  lastDetail_[toInt(code)] = std::move(detail);
  return code;
}

ResultCode Board::startDriver() {
  if (started_) return fail(ResultCode::DriverAlreadyStarted, {});
  BoardConfig config;
  for (const auto& file : configFiles(state_.libraryFolder)) {
    if (auto error = applyConfigFile(file, config)) return fail(ResultCode::ConfigInvalid, error->message);
  }
  if (config.lineKind != LineKind::Simulated)
    return fail(ResultCode::LineKindUnsupported, "linhas SIP ainda não estão disponíveis nesta versão");
  config_ = config;
  started_ = true;
  return ResultCode::Ok;
}

ResultCode Board::stopDriver() {
  if (!started_) return fail(ResultCode::DriverNotStarted, {});
  started_ = false;
  return ResultCode::Ok;
}

ResultCode Board::answerLine(int, std::int32_t) { return fail(ResultCode::NotAvailable, "AnswerLine"); }
ResultCode Board::releaseLine(int) { return fail(ResultCode::NotAvailable, "ReleaseLine"); }
ResultCode Board::play(SpeechKind, int, std::u16string_view, std::u16string_view, std::u16string_view, std::int32_t) {
  return fail(ResultCode::NotAvailable, "fala de valores");
}
void Board::playListReset(int) {}
bool Board::playListAppend(int, int, std::u16string_view, std::u16string_view, std::int32_t) { return false; }
ResultCode Board::playListStart(int, std::u16string_view) { return fail(ResultCode::NotAvailable, "PlayListStart"); }

void Board::setStockSigPath(std::u16string_view folder) { stockSigFolder_ = utf16ToUtf8(folder); }

ResultCode Board::queryVersion(int selector, std::string& text) const {
  switch (selector) {
    case 0:
      text = kDriverVersion;
      return ResultCode::Ok;
    case 1:
      text = kComponentVersion;
      return ResultCode::Ok;
    default:
      return ResultCode::UnknownVersionSelector;
  }
}

std::string Board::describeError(std::int16_t code) const {
  std::string text = describeCode(code);
  if (auto it = lastDetail_.find(code); it != lastDetail_.end() && !it->second.empty()) text += ": " + it->second;
  return text;
}

}  // namespace board::driver
