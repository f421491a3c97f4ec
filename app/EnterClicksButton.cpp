// SPDX-License-Identifier: BSD-3-Clause
#include "EnterClicksButton.h"

#include <QAbstractButton>
#include <QKeyEvent>

// Turns Return or Enter on a watched button into click() and lets other events pass. The button is
// the filter's parent and deletes it.
void EnterClicksButton::install(QAbstractButton* button) { button->installEventFilter(new EnterClicksButton(button)); }

bool EnterClicksButton::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return false;
  const auto* key = static_cast<QKeyEvent*>(event);
  if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
  // The keypad's Enter carries KeypadModifier, so that one is tolerated; Ctrl+Enter and the like
  // stay with Qt.
  if (key->modifiers() & ~Qt::KeypadModifier) return false;
  auto* button = qobject_cast<QAbstractButton*>(watched);
  if (!button) return false;
  button->click();
  return true;
}
