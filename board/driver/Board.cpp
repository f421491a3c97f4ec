// SPDX-License-Identifier: BSD-3-Clause
#include "driver/Board.h"

#include <chrono>
#include <string>

#include "audio/DtmfDigits.h"
#include "audioio/OpenFileLimit.h"
#include "audioio/SharedSoundOutput.h"
#include "driver/AutomationText.h"
#include "driver/BoardWarning.h"
#include "driver/ErrorTexts.h"
#include "driver/LineKinds.h"
#include "driver/MediaThreads.h"
#include "driver/SettingsWithoutEffect.h"
#include "driver/Version.h"
#include "prompts/PromptFile.h"
#include "trace/BoardTrace.h"

namespace board::driver {

namespace {

constexpr speech::ValueKind valueKindOf(SpeechKind kind) {
  switch (kind) {
    case SpeechKind::Currency:
      return speech::ValueKind::Money;
    case SpeechKind::Number:
      return speech::ValueKind::Number;
    case SpeechKind::Cardinal:
      return speech::ValueKind::Cardinal;
    case SpeechKind::Time:
      return speech::ValueKind::Time;
    case SpeechKind::Date:
      return speech::ValueKind::Date;
  }
  return speech::ValueKind::Number;
}

struct ItemKindInfo {
  ItemKind kind;
  speech::ValueKind valueKind;
};

constexpr ItemKindInfo kSpokenItems[] = {
    {ItemKind::Money, speech::ValueKind::Money},   {ItemKind::Date, speech::ValueKind::Date},
    {ItemKind::Time, speech::ValueKind::Time},     {ItemKind::Cardinal, speech::ValueKind::Cardinal},
    {ItemKind::Number, speech::ValueKind::Number},
};

std::filesystem::path recordingFolderOf(const BoardConfig& config) {
  return config.recordingFolder.empty() ? defaultRecordingFolder() : config.recordingFolder;
}

// The lines' warning path: where the operator looks, and the trace.
void warnLines(const std::string& text) {
  warnOperator(text);
  trace::error(text);
}

// What the operator is told that is good news: in the trace, not as an error.
void noticeLines(const std::string& text) {
  warnOperator(text);
  trace::info(text);
}

audioio::RecordingHealth::Tells recordingTells() {
  return {.warn = warnLines,
          .notice = noticeLines,
          .note = [](const std::string& text) { trace::info(text); },
          .noteError = [](const std::string& text) { trace::error(text); }};
}

std::uint64_t framesFor(std::int32_t ms) {
  return ms <= 0 ? 0 : (static_cast<std::uint64_t>(ms) + kFrame_ms - 1) / kFrame_ms;
}

}  // namespace

Board::Board(BoardEvents& events, BoardEnvironment environment)
    : events_(events),
      environment_(std::move(environment)),
      phrases_(phraseStems(), environment_.loadPhrase ? environment_.loadPhrase : prompts::loadPrompt),
      recordingHealth_(recordingTells()),
      recordings_(environment_.makeRecordingPace ? environment_.makeRecordingPace() : nullptr, &recordingHealth_,
                  environment_.recordingDiskGate) {}

Board::~Board() {
  if (started_) stopDriver();
}

void Board::loadState(const SavedState& state) {
  std::lock_guard lock(mutex_);
  state_ = state;
  stockSigFolder_ = state.stockSigFolder;
}

ResultCode Board::fail(ResultCode code, std::string detail) {
  lastDetail_[toInt(code)] = std::move(detail);
  return code;
}

ResultCode Board::refuse(int port, ResultCode code, std::string detail) {
  const std::string named = "porta " + std::to_string(port);
  if (!detail.starts_with(named)) detail = detail.empty() ? named : named + ": " + detail;
  trace::info("recusado: " + describeCode(toInt(code)) + ": " + detail);
  return fail(code, std::move(detail));
}

ResultCode Board::startDriver() {
  std::lock_guard lock(mutex_);
  if (started_) return fail(ResultCode::DriverAlreadyStarted, {});
  openTrace();
  auto refuse = [this](ResultCode code, const std::string& why) {
    trace::error("Inicia Kantorix: a placa não iniciou: " + why);
    trace::close();
    return fail(code, why);
  };
  BoardConfig config;
  for (const auto& file : configFiles(state_.libraryFolder))
    if (auto error = applyConfigFile(file, config)) return refuse(ResultCode::ConfigInvalid, error->message);
  // Found now rather than at the first call; a folder that fails later costs calls their
  // recordings, never the calls (RecordingHealth says so).
  if (std::string why; config.recordingEnabled && !audioio::CallRecorder::checkFolder(recordingFolderOf(config), why))
    return refuse(ResultCode::LineFailure,
                  (config.recordingFolder.empty() ? "[gravacao] pasta (a padrão): " : "[gravacao] pasta: ") + why);
  // Past about a thousand recorded calls, or SIP calls, on a default limit.
  audioio::raiseOpenFileLimit();
  // Everything is built aside and kept only once all of it works, so a failed start leaves the
  // board as it was (the last calls' recordings included).
  std::vector<std::unique_ptr<media::Clock>> clocks;
  std::vector<media::Clock*> ticks;
  for (int t = 0; t < mediaThreadsOf(config); ++t) {
    clocks.push_back(environment_.makeClock());
    ticks.push_back(clocks.back().get());
  }
  media::EngineListener& listener = *this;
  auto engine = std::make_unique<media::MediaEngine>(config.portCount, ticks, listener, environment_.makeDetector);
  line::LinePorts linePorts{*engine, [this](int port) { events_.ringDetected(port); }, warnLines};
  std::unique_ptr<line::LineSet> lines;
  if (environment_.makeLines) lines = environment_.makeLines(config, linePorts);
  if (!lines) lines = makeLines(config, std::move(linePorts), environment_);
  engine->start();
  std::string why;
  if (!lines->start(why)) return refuse(ResultCode::LineFailure, why);
  std::vector<Port> ports;
  ports.reserve(static_cast<std::size_t>(config.portCount));
  for (int p = 1; p <= config.portCount; ++p) ports.emplace_back(p, lines->line(p));
  if (!sound_ && environment_.makeSoundOutput) {
    // Every media thread may come to write to it as the operator listens to another port.
    if (auto device = environment_.makeSoundOutput())
      sound_ = std::make_shared<audioio::SharedSoundOutput>(std::move(device));
  }
  config_ = config;
  recordingHealth_.useFolder(recordingFolderOf(config_), config_.recordingWait_s);
  recordings_.setBounds({.perCall_frames = static_cast<std::size_t>(config_.recordingWait_s) * 1000 / kFrame_ms,
                         .total_bytes = config_.recordingMemory_bytes});
  for (const auto& text : settingsWithoutEffect(config_)) warnLines(text);
  phrases_.useFolder(stockSigFolder_);  // decoded meanwhile, off the caller's thread
  clocks_ = std::move(clocks);
  engine_ = std::move(engine);
  lines_ = std::move(lines);
  ports_ = std::move(ports);
  started_ = true;
  trace::info("Inicia Kantorix: a placa iniciou com " + std::to_string(config_.portCount) + " portas, linhas " +
              std::string(lineKindOf(config_).displayName) + ", mídia em " + std::to_string(engine_->threadCount()) +
              (engine_->threadCount() == 1 ? " núcleo" : " núcleos"));
  return ResultCode::Ok;
}

void Board::openTrace() {
  std::string why;
  // The board works without its trace; where it could not open is said where the operator looks.
  if (!trace::open(defaultTraceFile(), why)) warnOperator(why);
}

ResultCode Board::stopDriver() {
  std::lock_guard lock(mutex_);
  if (!started_) return fail(ResultCode::DriverNotStarted, {});
  // The lines go first, so each recording is closed once the engine has stopped.
  lines_->stop();
  engine_->stop();
  ports_.clear();
  lines_.reset();
  engine_.reset();
  clocks_.clear();
  started_ = false;
  recordings_.flush();
  trace::info("Finaliza Kantorix: a placa parou");
  trace::close();
  return ResultCode::Ok;
}

void Board::flushRecordings() { recordings_.flush(); }

Board::Port* Board::checkedPort(int port, ResultCode& code) {
  if (!started_) {
    code = fail(ResultCode::DriverNotStarted, {});
    return nullptr;
  }
  if (port < 1 || port > static_cast<int>(ports_.size())) {
    code = refuse(port, ResultCode::PortOutOfRange,
                  "porta " + std::to_string(port) + "; esta placa tem as portas 1 a " + std::to_string(ports_.size()));
    return nullptr;
  }
  code = ResultCode::Ok;
  return &ports_[static_cast<std::size_t>(port - 1)];
}

std::filesystem::path Board::recordingFolder() const { return recordingFolderOf(config_); }

ResultCode Board::answerLine(int port, std::int32_t settle_ms) {
  std::lock_guard lock(mutex_);
  ResultCode code;
  Port* p = checkedPort(port, code);
  if (!p) return code;
  if (p->line->state() == line::HookState::OffHook) return refuse(port, ResultCode::LineAlreadyOffHook, {});
  audioio::CallRecorder recorder;
  // A caller is never turned away for the recording: the call goes on without it, and says so.
  if (config_.recordingEnabled && !recorder.open(recordingFolder(), port, std::chrono::system_clock::now()))
    recordingHealth_.failed(port, 0, recorder.lastError());
  auto recording = recorder.isOpen() ? recordings_.add(std::move(recorder), port) : nullptr;
  std::string why;
  if (!p->line->goOffHook({recording, sound_, listenedPort_}, why)) {
    if (recording) recording->discard();
    return refuse(port, ResultCode::LineFailure, why);
  }
  p->recording = recording;
  p->lastRecording = recording ? recording->path() : std::filesystem::path();
  p->settleFrames = framesFor(settle_ms);
  listenedPort_->store(port);
  return ResultCode::Ok;
}

ResultCode Board::releaseLine(int port) {
  std::lock_guard lock(mutex_);
  ResultCode code;
  Port* p = checkedPort(port, code);
  if (!p) return code;
  if (!p->line->goOnHook()) return refuse(port, ResultCode::LineAlreadyOnHook, {});
  // The line is free: what the recording lost is told by the recordings' own warnings and trace.
  return ResultCode::Ok;
}

ResultCode Board::startPlay(Port& port, std::vector<media::Segment> segments, std::u16string_view digits,
                            std::int32_t silence_ms) {
  const auto mask = dtmfMaskOf(utf16ToUtf8(digits));
  if (!mask) return refuse(port.number, ResultCode::InvalidDigits, "'" + utf16ToUtf8(digits) + "'");
  const auto session = port.line->session();
  if (!session) return refuse(port.number, ResultCode::LineOnHook, {});
  // Audio waits until the line has settled after going off hook.
  const std::uint64_t sent = session->framesSent();
  if (sent < port.settleFrames)
    segments.insert(segments.begin(), media::Segment::silence((port.settleFrames - sent) * kFrame_samples));
  if (silence_ms > 0) segments.push_back(media::Segment::silenceMs(silence_ms));
  engine_->play(port.number - 1, media::PlayRequest{std::move(segments), *mask, nextPlayId_++});
  return ResultCode::Ok;
}

ResultCode Board::play(SpeechKind kind, int port, std::u16string_view value, std::u16string_view dateFormat,
                       std::u16string_view digits, std::int32_t silence_ms) {
  std::lock_guard lock(mutex_);
  ResultCode code;
  Port* p = checkedPort(port, code);
  if (!p) return code;
  if (p->line->state() != line::HookState::OffHook) return refuse(port, ResultCode::LineOnHook, {});
  Utterance utterance = speakValue(valueKindOf(kind), value, dateFormat, phrases_);
  if (utterance.code != ResultCode::Ok) return refuse(port, utterance.code, utterance.detail);
  return startPlay(*p, std::move(utterance.segments), digits, silence_ms);
}

void Board::playListReset(int port) {
  std::lock_guard lock(mutex_);
  ResultCode code;
  if (Port* p = checkedPort(port, code)) p->playList.clear();
}

bool Board::playListAppend(int port, int itemKind, std::u16string_view text, std::u16string_view format,
                           std::int32_t silence_ms) {
  Utterance utterance;
  ResultCode code;
  if (itemKind == static_cast<int>(ItemKind::SoundFile)) {
    {
      std::lock_guard lock(mutex_);
      if (!checkedPort(port, code)) return false;
    }
    // Read without the board's lock, so the far end's callers are served meanwhile.
    utterance = soundFile(text, soundFiles_);
  }
  std::lock_guard lock(mutex_);
  Port* p = checkedPort(port, code);
  if (!p) return false;
  if (itemKind != static_cast<int>(ItemKind::SoundFile)) {
    const ItemKindInfo* info = nullptr;
    for (const auto& i : kSpokenItems)
      if (static_cast<int>(i.kind) == itemKind) info = &i;
    if (!info) {
      refuse(port, ResultCode::UnknownItemKind, "tipo " + std::to_string(itemKind) + "; use 0 a 5");
      return false;
    }
    utterance = speakValue(info->valueKind, text, format, phrases_);
  }
  if (utterance.code != ResultCode::Ok) {
    refuse(port, utterance.code, utterance.detail);
    return false;
  }
  for (auto& s : utterance.segments) p->playList.push_back(std::move(s));
  if (silence_ms > 0) p->playList.push_back(media::Segment::silenceMs(silence_ms));
  return true;
}

ResultCode Board::playListStart(int port, std::u16string_view digits) {
  std::lock_guard lock(mutex_);
  ResultCode code;
  Port* p = checkedPort(port, code);
  if (!p) return code;
  if (p->playList.empty()) return refuse(port, ResultCode::PlayListEmpty, {});
  // The list stays, so it can be started again.
  return startPlay(*p, p->playList, digits, 0);
}

void Board::setStockSigPath(std::u16string_view folder) {
  std::lock_guard lock(mutex_);
  stockSigFolder_ = utf16ToUtf8(folder);
  // Recordings swapped in the folder, and sound files, are read afresh.
  phrases_.setFolder(stockSigFolder_);
  soundFiles_.clear();
}

std::filesystem::path Board::recordingPath(int port) const {
  std::lock_guard lock(mutex_);
  if (port < 1 || port > static_cast<int>(ports_.size())) return {};
  return ports_[static_cast<std::size_t>(port - 1)].lastRecording;
}

void Board::onDigit(int port, int value) { events_.digitDetected(port + 1, value); }

std::string Board::callTagOf(int port) const {
  if (port < 1 || port > static_cast<int>(ports_.size())) return {};
  const auto session = ports_[static_cast<std::size_t>(port - 1)].line->session();
  return session ? session->callTag() : std::string();
}

// Callers never learn when a play ends: the interface has no event for it. A play cut short by a
// phrase that could not be decoded after the command was taken must not pass in silence.
void Board::onPlayFinished(int port, std::uint64_t, media::PlayEnd how) {
  if (how == media::PlayEnd::Failed)
    warnOperator("a fala da porta " + std::to_string(port + 1) + " parou: um sinal de fala não pôde ser lido");
}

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
  std::lock_guard lock(mutex_);
  std::string text = describeCode(code);
  if (auto it = lastDetail_.find(code); it != lastDetail_.end() && !it->second.empty()) text += ": " + it->second;
  return text;
}

}  // namespace board::driver
