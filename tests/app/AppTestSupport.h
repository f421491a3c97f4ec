// SPDX-License-Identifier: BSD-3-Clause
// Shared by the window's tests: a main window over a recording fake of the voice library,
// the log read back as (port, message) pairs, and message boxes caught and closed.
#pragma once

#include <functional>
#include <memory>
#include <utility>

#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStringList>
#include <QTimer>

#include "../support/RecordingDispatch.h"
#include "PlaylistApplication.h"
#include "uPlayList.h"

// The window's tab order, from its first stop.
inline const QStringList kTabOrder = {
    "btnIniciaKantorix",
    "btnFinalizaKantorix",
    "txtStockSigPath",
    "txtPorta",
    "btnAtender",
    "btnDesligar",
    "btnLeiaMe",
    "cmdFalaData",
    "cmdFalaNumero",
    "txtValor",
    "cmdFalaDinheiro",
    "cmdFalaCardinal",
    "cmdFalaHora",
    "btnFalaArquivos",
    "memStatus",
    "txtValorMonetario",
    "txtData",
    "txtCardinal",
    "txtHora",
    "txtNumero",
    "txtArquivo",
    "btnReproduzir",
    "raddmy",
    "raddm",
    "radmd",
    "radmdy",
    "btnLimpaLog",
};

struct LogLine {
  qint32 port;
  QString time;
  QString message;
};

inline QList<LogLine> logLines(const TForm1& form) {
  QList<LogLine> lines;
  const QString text = form.memStatus->toPlainText();
  if (text.isEmpty()) return lines;
  for (const QString& line : text.split(QLatin1Char('\n'))) {
    const auto gt = line.indexOf(QLatin1String("> "));
    const auto arrow = line.indexOf(QLatin1String(" -> "));
    lines.push_back({line.left(gt).toInt(), line.mid(gt + 2, arrow - gt - 2), line.mid(arrow + 4)});
  }
  return lines;
}

inline QStringList logMessages(const TForm1& form) {
  QStringList out;
  for (const auto& l : logLines(form)) out << l.message;
  return out;
}

// Closes each modal message box that opens while it lives, keeping its text.
class MessageBoxCatcher {
 public:
  MessageBoxCatcher() {
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        texts << box->text();
        box->done(QMessageBox::Ok);
      }
    });
    timer_.start();
  }
  QStringList texts;

 private:
  QTimer timer_;
};

struct WindowFixture {
  FakeKantorixClass fake{automation::ClassRegistry::global(), CLASS_Tkantorix};
  std::unique_ptr<TForm1> form;

  // Scripts run before the window is built, so FormCreate sees them.
  explicit WindowFixture(const std::function<void(RecordingDispatch&)>& script = {}) {
    if (script) script(*fake);
    form = std::make_unique<TForm1>();
    fake->calls.clear();
    form->btnLimpaLogClick(nullptr);
  }
};

// Runs a window test class by name, so that ctest lists each one.
using TestFactory = std::pair<const char*, std::function<std::unique_ptr<QObject>()>>;
