// SPDX-License-Identifier: BSD-3-Clause
// Enter on a focused push button clicks it, as Space does and as Windows buttons behave;
// Qt leaves Enter to a dialog's default button, which this window has none of.
#pragma once

#include <QObject>

class QAbstractButton;

class EnterClicksButton : public QObject {
  Q_OBJECT

 public:
  // Watches the button for the rest of its life; the filter belongs to the button.
  static void install(QAbstractButton* button);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  explicit EnterClicksButton(QObject* parent) : QObject(parent) {}
};
