// SPDX-License-Identifier: BSD-3-Clause
#include "kantorixLib_TLB.h"

#include <vector>

#include "KantorixInstall.h"
#include "automation/Apartment.h"
#include "automation/ClassRegistry.h"
#include "automation/Dispatch.h"

namespace {

using automation::DispId;
using automation::InvokeKind;
using automation::Variant;

namespace dispid {
// Turns typed C++ calls into numbered invocations on an automation component, and its numbered
// events back into Qt signals. Construction creates the component through a class registry, wraps
// it in a Binding that subscribes to its events, then loads the initial state. The calling methods
// pack their arguments into Variants, go through the Binding, and convert a returned Variant to
// the declared type where there is a result. The ids and the argument order form the contract with
// the component, and the compiler cannot check either.
constexpr DispId StartDriver = 1, StopDriver = 2, AnswerLine = 3, ReleaseLine = 4, StockSigPath = 8,
                 PlayListAppend = 64, PlayListReset = 65, PlayListStart = 68, PlayCurrency = 69, PlayNumber = 70,
                 PlayCardinal = 71, PlayTime = 72, PlayDate = 73, DriverEnabled = 155, DescribeError = 224,
                 QueryVersion = 252;
}
namespace eventid {
constexpr DispId OnRingDetected = 904, OnDigitDetected = 909;
}

// QString already holds UTF-16, so text goes out without passing through the 8-bit code page used
// for the returned buffers.
Variant wide(const QString& text) { return Variant(text.toStdU16String()); }

// The buffer handed to the component: it can write only inside it.
automation::ByteBuffer bufferRef(TTextBuffer& buffer) { return {buffer.data(), buffer.size()}; }

}  // namespace

// Ties the event subscription to one object's lifetime: it begins in the constructor and ends in
// the destructor. Private inheritance hides the sink interface from callers, while the class
// itself can still pass this to advise.
class Tkantorix::Binding final : private automation::IEventSink {
 public:
  Binding(Tkantorix& owner, std::shared_ptr<automation::IDispatch> intf) : owner_(owner), intf_(std::move(intf)) {
    intf_->advise(this);
  }
  // Other shared references may keep the component alive after this object, so the sink is
  // withdrawn first; a later event would otherwise reach a destroyed object.
  ~Binding() override { intf_->advise(nullptr); }
  Binding(const Binding&) = delete;
  Binding& operator=(const Binding&) = delete;

  automation::IDispatch& intf() { return *intf_; }
  Variant call(DispId id, std::initializer_list<Variant> args) {
    // Gives the arguments contiguous storage that lasts until invoke returns, in the order
    // written; an empty list becomes an empty span.
    const std::vector<Variant> list(args);
    return intf_->invoke(id, InvokeKind::Method, list);
  }

 private:
  void onEvent(DispId eventId, std::span<const Variant> args) override;

  Tkantorix& owner_;
  std::shared_ptr<automation::IDispatch> intf_;
};

Tkantorix::Tkantorix(QWidget* parent) : Tkantorix(parent, automation::ClassRegistry::global()) {}

Tkantorix::Tkantorix(QWidget* parent, automation::ClassRegistry& registry) : QWidget(parent) {
  // Hosts the component's place on the window; it draws nothing and lets clicks through.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFocusPolicy(Qt::NoFocus);
  // The apartment is the one current at this moment, so the KantorixHost must already exist on
  // this thread for events to be posted through it.
  binding_ = std::make_unique<Binding>(
      *this, registry.create(CLASS_Tkantorix, automation::CreationContext{automation::Apartment::current()}));
  // Has to follow the creation of binding_, which loadControlData dereferences.
  loadControlData(kantorix_install::defaultControlData());
}

Tkantorix::~Tkantorix() = default;

void Tkantorix::loadControlData(const QByteArray& state) {
  // Passes a view of exactly size() bytes, not a copy; the terminating NUL is not counted.
  binding_->intf().loadState(std::as_bytes(std::span(state.constData(), static_cast<std::size_t>(state.size()))));
}

qint16 Tkantorix::StartDriver() { return binding_->call(dispid::StartDriver, {}).toI2(); }
qint16 Tkantorix::StopDriver() { return binding_->call(dispid::StopDriver, {}).toI2(); }
qint16 Tkantorix::AnswerLine(qint16 Port, qint32 Param) {
  return binding_->call(dispid::AnswerLine, {Port, Param}).toI2();
}
qint16 Tkantorix::ReleaseLine(qint16 Port) { return binding_->call(dispid::ReleaseLine, {Port}).toI2(); }

bool Tkantorix::PlayListAppend(qint16 Port, qint16 ItemKind, const QString& Text, const QString& Format, qint32 Param) {
  return binding_->call(dispid::PlayListAppend, {Port, ItemKind, wide(Text), wide(Format), Param}).toBool();
}

void Tkantorix::PlayListReset(qint16 Port) { binding_->call(dispid::PlayListReset, {Port}); }

qint16 Tkantorix::PlayListStart(qint16 Port, const QString& Digits) {
  return binding_->call(dispid::PlayListStart, {Port, wide(Digits)}).toI2();
}

qint16 Tkantorix::PlayCurrency(qint16 Port, const QString& Value, const QString& Digits, qint32 Param) {
  return binding_->call(dispid::PlayCurrency, {Port, wide(Value), wide(Digits), Param}).toI2();
}
qint16 Tkantorix::PlayNumber(qint16 Port, const QString& Value, const QString& Digits, qint32 Param) {
  return binding_->call(dispid::PlayNumber, {Port, wide(Value), wide(Digits), Param}).toI2();
}
qint16 Tkantorix::PlayCardinal(qint16 Port, const QString& Value, const QString& Digits, qint32 Param) {
  return binding_->call(dispid::PlayCardinal, {Port, wide(Value), wide(Digits), Param}).toI2();
}
qint16 Tkantorix::PlayTime(qint16 Port, const QString& Value, const QString& Digits, qint32 Param) {
  return binding_->call(dispid::PlayTime, {Port, wide(Value), wide(Digits), Param}).toI2();
}
qint16 Tkantorix::PlayDate(qint16 Port, const QString& Value, const QString& Format, const QString& Digits,
                           qint32 Param) {
  // Format goes between Value and Digits; all three are strings, so swapping them would still
  // compile.
  return binding_->call(dispid::PlayDate, {Port, wide(Value), wide(Format), wide(Digits), Param}).toI2();
}

void Tkantorix::DescribeError(qint16 Code, TTextBuffer& Buffer) {
  // The returned Variant is dropped, as the result is the text in Buffer, which textOf can then
  // decode.
  binding_->call(dispid::DescribeError, {Code, Variant(bufferRef(Buffer))});
}

qint16 Tkantorix::QueryVersion(TTextBuffer& Buffer, qint16 Selector) {
  // Here the buffer comes first and the number second, the reverse of DescribeError.
  return binding_->call(dispid::QueryVersion, {bufferRef(Buffer), Selector}).toI2();
}

bool Tkantorix::DriverEnabled() {
  return binding_->intf().invoke(dispid::DriverEnabled, InvokeKind::PropertyGet, {}).toBool();
}

void Tkantorix::setStockSigPath(const QString& Path) {
  const Variant value = wide(Path);
  // A property put carries the new value as its single argument; the span points at the local,
  // which outlives the call.
  binding_->intf().invoke(dispid::StockSigPath, InvokeKind::PropertyPut, std::span(&value, 1));
}

// Translates an event id into the matching signal on the owner, checking the argument count before
// indexing. Directly connected slots run before this returns.
void Tkantorix::Binding::onEvent(DispId eventId, std::span<const Variant> args) {
  switch (eventId) {
    case eventid::OnRingDetected:
      if (args.size() >= 1) emit owner_.OnRingDetected(&owner_, args[0].toI2());
      break;
    case eventid::OnDigitDetected:
      // Two arguments are required, port then digit; a shorter event is dropped silently and extra
      // arguments are ignored.
      if (args.size() >= 2) emit owner_.OnDigitDetected(&owner_, args[0].toI2(), args[1].toI2());
      break;
    default:
      break;  // events the window binds no handler to
  }
}
