// SPDX-License-Identifier: BSD-3-Clause
// Drives the real program from inside it, so that a built, installed or unpacked playlist can be
// checked as it is: preloaded into the program (LD_PRELOAD), it waits for the main window, goes
// through a short session with the window's own buttons, prints the log and ends the program.
//
//   Inicia Kantorix, Atender, "21" with Fala Cardinal, a pause for the speech, Desligar,
//   Finaliza Kantorix; then stdout gets "Caminho do StockSigs: <field>" and the log's lines.
//
// Exit code 0 once the session ran (what the log says is the caller's to judge), 3 when the
// window or one of its controls never turned up.
#include <cstdio>
#include <functional>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTimer>

namespace {

constexpr int kPoll_ms = 50;
constexpr int kWindowTimeout_ms = 20000;
constexpr int kAfterClick_ms = 100;
constexpr int kSpeech_ms = 3000;  // "vinte e um" and its half second of silence, with room
constexpr int kExitNoWindow = 3;

struct Step {
  std::function<bool(QWidget& form)> act;  // false: a control is missing
  int then_ms;
};

template <typename Widget>
Widget* control(QWidget& form, const char* name) {
  auto* widget = form.findChild<Widget*>(QLatin1String(name));
  if (!widget) std::fprintf(stderr, "playlist-driver: no control %s\n", name);
  return widget;
}

Step click(const char* button, int then_ms = kAfterClick_ms) {
  return {[button](QWidget& form) {
            auto* b = control<QAbstractButton>(form, button);
            if (b) b->click();
            return b != nullptr;
          },
          then_ms};
}

Step type(const char* field, const char* text) {
  return {[field, text](QWidget& form) {
            auto* f = control<QLineEdit>(form, field);
            if (f) f->setText(QString::fromUtf8(text));
            return f != nullptr;
          },
          0};
}

Step report() {
  return {[](QWidget& form) {
            auto* path = control<QLineEdit>(form, "txtStockSigPath");
            auto* log = control<QPlainTextEdit>(form, "memStatus");
            if (!path || !log) return false;
            std::printf("Caminho do StockSigs: %s\n%s\n", path->text().toUtf8().constData(),
                        log->toPlainText().toUtf8().constData());
            std::fflush(stdout);
            return true;
          },
          0};
}

const std::vector<Step>& session() {
  static const std::vector<Step> steps = {
      click("btnIniciaKantorix"),
      click("btnAtender"),
      type("txtValor", "21"),
      click("cmdFalaCardinal", kSpeech_ms),
      click("btnDesligar"),
      click("btnFinalizaKantorix"),
      report(),
  };
  return steps;
}

QWidget* mainWindow() {
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (widget->objectName() == QLatin1String("TForm1") && widget->isVisible()) return widget;
  return nullptr;
}

void runFrom(std::size_t index) {
  QWidget* form = mainWindow();
  if (!form) {
    QCoreApplication::exit(kExitNoWindow);
    return;
  }
  if (index == session().size()) {
    QCoreApplication::exit(0);
    return;
  }
  const Step& step = session()[index];
  if (!step.act(*form)) {
    QCoreApplication::exit(kExitNoWindow);
    return;
  }
  QTimer::singleShot(step.then_ms, qApp, [index] { runFrom(index + 1); });
}

void waitForWindow(int waited_ms) {
  if (mainWindow()) {
    runFrom(0);
  } else if (waited_ms >= kWindowTimeout_ms) {
    std::fprintf(stderr, "playlist-driver: the main window never showed\n");
    QCoreApplication::exit(kExitNoWindow);
  } else {
    QTimer::singleShot(kPoll_ms, qApp, [waited_ms] { waitForWindow(waited_ms + kPoll_ms); });
  }
}

// Runs as the application object is made; the posted call waits for its event loop.
void startDriving() {
  QMetaObject::invokeMethod(
      qApp, [] { waitForWindow(0); }, Qt::QueuedConnection);
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(startDriving)
