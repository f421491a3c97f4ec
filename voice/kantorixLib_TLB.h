// SPDX-License-Identifier: BSD-3-Clause
// Binding to the Kantorix voice library component: one typed member per automation member,
// calling the component by dispatch id, and its events as signals on the GUI thread.
#pragma once

#include <memory>

#include <QString>
#include <QWidget>

#include "TextBuffer.h"

namespace automation {
class ClassRegistry;
}

inline constexpr const char* CLASS_Tkantorix = "{6B1F2C3A-4D5E-4F60-8A71-92B3C4D5E6F7}";

class Tkantorix : public QWidget {
  Q_OBJECT

 public:
  // Creates the component from its registered class; throws AutomationError when it is not registered.
  explicit Tkantorix(QWidget* parent = nullptr);
  Tkantorix(QWidget* parent, automation::ClassRegistry& registry);
  ~Tkantorix() override;

  qint16 StartDriver();
  qint16 StopDriver();
  qint16 AnswerLine(qint16 Port, qint32 Param);
  qint16 ReleaseLine(qint16 Port);
  bool PlayListAppend(qint16 Port, qint16 ItemKind, const QString& Text, const QString& Format, qint32 Param);
  void PlayListReset(qint16 Port);
  qint16 PlayListStart(qint16 Port, const QString& Digits);
  qint16 PlayCurrency(qint16 Port, const QString& Value, const QString& Digits, qint32 Param);
  qint16 PlayNumber(qint16 Port, const QString& Value, const QString& Digits, qint32 Param);
  qint16 PlayCardinal(qint16 Port, const QString& Value, const QString& Digits, qint32 Param);
  qint16 PlayTime(qint16 Port, const QString& Value, const QString& Digits, qint32 Param);
  qint16 PlayDate(qint16 Port, const QString& Value, const QString& Format, const QString& Digits, qint32 Param);
  // The component writes into the buffer, within its 256 bytes.
  void DescribeError(qint16 Code, TTextBuffer& Buffer);
  qint16 QueryVersion(TTextBuffer& Buffer, qint16 Selector);

  bool DriverEnabled();
  void setStockSigPath(const QString& Path);

  // The component's saved state, handed over at creation.
  void loadControlData(const QByteArray& state);

 signals:
  void OnRingDetected(Tkantorix* ASender, qint16 Port);
  void OnDigitDetected(Tkantorix* ASender, qint16 Port, qint16 Digit);

 private:
  // The component and its events, kept out of the window's sight.
  class Binding;
  std::unique_ptr<Binding> binding_;
};
