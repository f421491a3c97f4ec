// SPDX-License-Identifier: BSD-3-Clause
#include "kantorixLib_TLB.h"

#include <vector>

#include "KantorixInstall.h"
#include "automation/Apartment.h"
#include "automation/ClassRegistry.h"

namespace {

using automation::DispId;
using automation::InvokeKind;
using automation::Variant;

namespace dispid {
constexpr DispId StartDriver = 1, StopDriver = 2, AnswerLine = 3, ReleaseLine = 4, StockSigPath = 8,
                 PlayListAppend = 64, PlayListReset = 65, PlayListStart = 68, PlayCurrency = 69, PlayNumber = 70,
                 PlayCardinal = 71, PlayTime = 72, PlayDate = 73, DriverEnabled = 155, DescribeError = 224,
                 QueryVersion = 252;
}
namespace eventid {
constexpr DispId OnRingDetected = 904, OnDigitDetected = 909;
}

Variant wide(const QString& text) { return Variant(text.toStdU16String()); }

}  // namespace

Tkantorix::Tkantorix(QWidget* parent) : Tkantorix(parent, automation::ClassRegistry::global()) {}

Tkantorix::Tkantorix(QWidget* parent, automation::ClassRegistry& registry) : QWidget(parent) {
  // Hosts the component's place on the window; it draws nothing and lets clicks through.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFocusPolicy(Qt::NoFocus);
  intf_ = registry.create(CLASS_Tkantorix, automation::CreationContext{automation::Apartment::current()});
  intf_->advise(this);
  loadControlData(kantorix_install::defaultControlData());
}

Tkantorix::~Tkantorix() {
  if (intf_) intf_->advise(nullptr);
}

void Tkantorix::loadControlData(const QByteArray& state) {
  intf_->loadState(std::as_bytes(std::span(state.constData(), static_cast<std::size_t>(state.size()))));
}

Variant Tkantorix::call(DispId id, std::initializer_list<Variant> args) {
  const std::vector<Variant> list(args);
  return intf_->invoke(id, InvokeKind::Method, list);
}

qint16 Tkantorix::StartDriver() { return call(dispid::StartDriver, {}).toI2(); }
qint16 Tkantorix::StopDriver() { return call(dispid::StopDriver, {}).toI2(); }
qint16 Tkantorix::AnswerLine(qint16 Port, qint32 Param) { return call(dispid::AnswerLine, {Port, Param}).toI2(); }
qint16 Tkantorix::ReleaseLine(qint16 Port) { return call(dispid::ReleaseLine, {Port}).toI2(); }

bool Tkantorix::PlayListAppend(qint16 Port, qint16 ItemKind, const QString& Text, const QString& Format, qint32 Param) {
  return call(dispid::PlayListAppend, {Port, ItemKind, wide(Text), wide(Format), Param}).toBool();
}

void Tkantorix::PlayListReset(qint16 Port) { call(dispid::PlayListReset, {Port}); }

qint16 Tkantorix::PlayListStart(qint16 Port, const QString& Digits) {
  return call(dispid::PlayListStart, {Port, wide(Digits)}).toI2();
}

qint16 Tkantorix::PlayCurrency(qint16 Port, const QString& Value, const QString& Digits, qint32 Param) {
  return call(dispid::PlayCurrency, {Port, wide(Value), wide(Digits), Param}).toI2();
}
qint16 Tkantorix::PlayNumber(qint16 Port, const QString& Value, const QString& Digits, qint32 Param) {
  return call(dispid::PlayNumber, {Port, wide(Value), wide(Digits), Param}).toI2();
}
qint16 Tkantorix::PlayCardinal(qint16 Port, const QString& Value, const QString& Digits, qint32 Param) {
  return call(dispid::PlayCardinal, {Port, wide(Value), wide(Digits), Param}).toI2();
}
qint16 Tkantorix::PlayTime(qint16 Port, const QString& Value, const QString& Digits, qint32 Param) {
  return call(dispid::PlayTime, {Port, wide(Value), wide(Digits), Param}).toI2();
}
qint16 Tkantorix::PlayDate(qint16 Port, const QString& Value, const QString& Format, const QString& Digits,
                           qint32 Param) {
  return call(dispid::PlayDate, {Port, wide(Value), wide(Format), wide(Digits), Param}).toI2();
}

void Tkantorix::DescribeError(qint16 Code, const Variant& Buffer) { call(dispid::DescribeError, {Code, Buffer}); }

qint16 Tkantorix::QueryVersion(automation::ByteBuffer Buffer, qint16 Selector) {
  return call(dispid::QueryVersion, {Buffer, Selector}).toI2();
}

bool Tkantorix::DriverEnabled() { return intf_->invoke(dispid::DriverEnabled, InvokeKind::PropertyGet, {}).toBool(); }

void Tkantorix::setStockSigPath(const QString& Path) {
  const Variant value = wide(Path);
  intf_->invoke(dispid::StockSigPath, InvokeKind::PropertyPut, std::span(&value, 1));
}

void Tkantorix::onEvent(DispId eventId, std::span<const Variant> args) {
  switch (eventId) {
    case eventid::OnRingDetected:
      if (args.size() >= 1) emit OnRingDetected(this, args[0].toI2());
      break;
    case eventid::OnDigitDetected:
      if (args.size() >= 2) emit OnDigitDetected(this, args[0].toI2(), args[1].toI2());
      break;
    default:
      break;  // events the window binds no handler to
  }
}
