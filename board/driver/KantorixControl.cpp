// SPDX-License-Identifier: BSD-3-Clause
#include "driver/KantorixControl.h"

#include "audio/DtmfDigits.h"
#include "driver/AutomationText.h"
#include "driver/DispatchIds.h"
#include "driver/KantorixRegistration.h"
#include "driver/WholeText.h"
#include "sip/registration/RegistrationWait.h"
#include "trace/BoardTrace.h"

namespace board::driver {

using automation::InvokeKind;
using automation::Variant;
using Args = std::span<const Variant>;

namespace {

// Results leave as 16-bit integers, the enum's own underlying type.
Variant code(ResultCode c) { return Variant(toInt(c)); }

}  // namespace

// Members are initialised in the order the header declares them, so host_ and events_ exist before
// board_ is handed this object to report to. Destruction runs the other way: board_ goes before
// events_, so a callback made while it shuts down still finds its event source. Keep that order in
// the header.
KantorixControl::KantorixControl(automation::IHostThread& host)
    : host_(host), events_(host), board_(*this), table_(makeTable()) {}

KantorixControl::~KantorixControl() = default;

automation::DispatchTable KantorixControl::makeTable() {
  using automation::DispatchTable;
  auto speech = [this](SpeechKind kind) {
    return [this, kind](Args a) {
      return code(board_.play(kind, a[0].toI2(), a[1].toString(), u"", a[2].toString(), a[3].toI4()));
    };
  };
  return DispatchTable{
      {dispid::StartDriver, InvokeKind::Method, "StartDriver", 0,
       [this](Args) {
         // A registrar's first answers are awaited with the host's own events running.
         const sip::RegistrationWait::WhileWaiting hostRuns(
             [this] { return host_.runEventsFor(std::chrono::milliseconds(sip::RegistrationWait::kEventSlice_ms)); });
         return code(board_.startDriver());
       }},
      {dispid::StopDriver, InvokeKind::Method, "StopDriver", 0, [this](Args) { return code(board_.stopDriver()); }},
      {dispid::AnswerLine, InvokeKind::Method, "AnswerLine", 2,
       [this](Args a) { return code(board_.answerLine(a[0].toI2(), a[1].toI4())); }},
      {dispid::ReleaseLine, InvokeKind::Method, "ReleaseLine", 1,
       [this](Args a) { return code(board_.releaseLine(a[0].toI2())); }},
      {dispid::PlayListAppend, InvokeKind::Method, "PlayListAppend", 5,
       [this](Args a) {
         return Variant(automation::VariantBool::of(
             board_.playListAppend(a[0].toI2(), a[1].toI2(), a[2].toString(), a[3].toString(), a[4].toI4())));
       }},
      {dispid::PlayListReset, InvokeKind::Method, "PlayListReset", 1,
       [this](Args a) {
         board_.playListReset(a[0].toI2());
         return Variant();
       }},
      {dispid::PlayListStart, InvokeKind::Method, "PlayListStart", 2,
       [this](Args a) { return code(board_.playListStart(a[0].toI2(), a[1].toString())); }},
      {dispid::PlayCurrency, InvokeKind::Method, "PlayCurrency", 4, speech(SpeechKind::Currency)},
      {dispid::PlayNumber, InvokeKind::Method, "PlayNumber", 4, speech(SpeechKind::Number)},
      {dispid::PlayCardinal, InvokeKind::Method, "PlayCardinal", 4, speech(SpeechKind::Cardinal)},
      {dispid::PlayTime, InvokeKind::Method, "PlayTime", 4, speech(SpeechKind::Time)},
      {dispid::PlayDate, InvokeKind::Method, "PlayDate", 5,
       [this](Args a) {
         return code(board_.play(SpeechKind::Date, a[0].toI2(), a[1].toString(), a[2].toString(), a[3].toString(),
                                 a[4].toI4()));
       }},
      {dispid::DescribeError, InvokeKind::Method, "DescribeError", 2,
       [this](Args a) {
         const auto buffer = a[1].toBuffer();
         writeToBuffer(buffer, fitWhole(utf8ToCp1252(board_.describeError(a[0].toI2())), buffer.size));
         return Variant();
       }},
      {dispid::QueryVersion, InvokeKind::Method, "QueryVersion", 2,
       [this](Args a) {
         std::string text;
         const ResultCode rc = board_.queryVersion(a[1].toI2(), text);
         const auto buffer = a[0].toBuffer();
         if (rc == ResultCode::Ok) writeToBuffer(buffer, fitWhole(utf8ToCp1252(text), buffer.size));
         return code(rc);
       }},
      {dispid::DriverEnabled, InvokeKind::PropertyGet, "DriverEnabled", 0,
       [this](Args) { return Variant(automation::VariantBool::of(board_.driverEnabled())); }},
      {dispid::StockSigPath, InvokeKind::PropertyPut, "StockSigPath", 1,
       [this](Args a) {
         board_.setStockSigPath(a[0].toString());
         return Variant();
       }},
  };
}

Variant KantorixControl::invoke(automation::DispId id, InvokeKind kind, Args args) {
  return table_.invoke(id, kind, args);
}

void KantorixControl::advise(automation::IEventSink* sink) { events_.advise(sink); }

// Keys the saved state lacks reach the board as empty folders, since parseSavedState starts from
// an empty SavedState.
void KantorixControl::loadState(std::span<const std::byte> state) { board_.loadState(parseSavedState(state)); }

void KantorixControl::ringDetected(int port) {
  // Event arguments are 16-bit integers, like the port numbers the methods take.
  events_.fire(eventid::OnRingDetected, {Variant(static_cast<std::int16_t>(port))});
}

void KantorixControl::digitDetected(int port, int digit) {
  // Every key the program is told of, however it came, traced off the media thread, where the
  // event is on its way anyway; named by its call, so support can tell whose key it was.
  std::string tag = board_.callTagOf(port);
  host_.post([port, digit, tag = std::move(tag)] {
    trace::info("porta " + std::to_string(port) + (tag.empty() ? "" : " " + tag) + ": tecla " +
                dtmfSymbolOf(digit).value_or('?') + " informada ao programa");
  });
  events_.fire(eventid::OnDigitDetected,
               {Variant(static_cast<std::int16_t>(port)), Variant(static_cast<std::int16_t>(digit))});
}

// Defined here but declared in KantorixRegistration.h, so a hosting program can call it without
// including the control, the board or the registry.
void registerKantorixInProcess() { registerKantorix(automation::ClassRegistry::global()); }

void registerKantorix(automation::ClassRegistry& registry) {
  // Each creation makes a new control with its own board. The control keeps a reference to the
  // context's host thread, which must therefore outlive it.
  registry.registerClass(kKantorixClassId, [](const automation::CreationContext& context) {
    return std::make_shared<KantorixControl>(context.host);
  });
}

}  // namespace board::driver
