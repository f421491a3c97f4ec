// SPDX-License-Identifier: BSD-3-Clause
// Drives the real program from inside it, so that a built, installed or unpacked playlist can be
// checked as it is: preloaded into the program (LD_PRELOAD), it waits for the main window, goes
// through a short session with the window's own buttons, prints the log and ends the program.
//
//   Inicia Kantorix, Atender, "21" with Fala Cardinal, a pause for the speech, Desligar,
//   Finaliza Kantorix; then stdout gets "Caminho do StockSigs: <field>" and the log's lines.
//
// KTX_DRIVER_SESSION names a file with another session, one step a line, as an operator would
// go: "click BUTTON", "type FIELD TEXT", "wait-log REGEX" (until a line of the log matches),
// "wait-file PATH" (until it exists), "report".
//
// Exit code 0 once the session ran (what the log says is the caller's to judge), 3 when the
// window or one of its controls never turned up, 4 when a wait ran out (the log is printed).
#include <cstdio>
#include <functional>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTimer>

namespace {

constexpr int kPoll_ms = 50;
constexpr int kWindowTimeout_ms = 20000;
constexpr int kAfterClick_ms = 100;
constexpr int kSpeech_ms = 3000;  // "vinte e um" and its half second of silence, with room
constexpr int kExitNoWindow = 3;
constexpr int kExitWaitedInVain = 4;
constexpr int kWait_ms = 60000;

struct Step {
  std::function<bool(QWidget& form)> act;  // false: a control is missing
  int then_ms;
  std::function<bool(QWidget& form)> ready = {};  // waited for before `act`
};

template <typename Widget>
Widget* control(QWidget& form, const QString& name) {
  auto* widget = form.findChild<Widget*>(name);
  if (!widget) std::fprintf(stderr, "playlist-driver: no control %s\n", qPrintable(name));
  return widget;
}

Step click(const QString& button, int then_ms = kAfterClick_ms) {
  return {[button](QWidget& form) {
            auto* b = control<QAbstractButton>(form, button);
            if (b) b->click();
            return b != nullptr;
          },
          then_ms};
}

Step type(const QString& field, const QString& text) {
  return {[field, text](QWidget& form) {
            auto* f = control<QLineEdit>(form, field);
            if (f) f->setText(text);
            return f != nullptr;
          },
          0};
}

Step waitFor(std::function<bool(QWidget& form)> ready) {
  return {[](QWidget&) { return true; }, 0, std::move(ready)};
}

Step waitForLog(const QString& pattern) {
  const QRegularExpression line(pattern, QRegularExpression::MultilineOption);
  return waitFor([line](QWidget& form) {
    auto* log = control<QPlainTextEdit>(form, QStringLiteral("memStatus"));
    return log && line.match(log->toPlainText()).hasMatch();
  });
}

Step waitForFile(const QString& path) {
  return waitFor([path](QWidget&) { return QFileInfo::exists(path); });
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

// "click NAME", "type NAME TEXT", "wait-log REGEX", "wait-file PATH", "report".
std::vector<Step> sessionFrom(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
    std::fprintf(stderr, "playlist-driver: cannot read %s\n", qPrintable(path));
    return {};
  }
  std::vector<Step> steps;
  for (const QString& whole : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
    const QString verb = whole.section(QLatin1Char(' '), 0, 0);
    const QString rest = whole.section(QLatin1Char(' '), 1);
    if (verb == QLatin1String("click")) {
      steps.push_back(click(rest));
    } else if (verb == QLatin1String("type")) {
      steps.push_back(type(rest.section(QLatin1Char(' '), 0, 0), rest.section(QLatin1Char(' '), 1)));
    } else if (verb == QLatin1String("wait-log")) {
      steps.push_back(waitForLog(rest));
    } else if (verb == QLatin1String("wait-file")) {
      steps.push_back(waitForFile(rest));
    } else if (verb == QLatin1String("report")) {
      steps.push_back(report());
    } else {
      std::fprintf(stderr, "playlist-driver: unknown step: %s\n", qPrintable(whole));
      return {};
    }
  }
  return steps;
}

const std::vector<Step>& session() {
  static const std::vector<Step> steps = [] {
    if (const QString path = qEnvironmentVariable("KTX_DRIVER_SESSION"); !path.isEmpty()) return sessionFrom(path);
    return std::vector<Step>{
        click(QStringLiteral("btnIniciaKantorix")),
        click(QStringLiteral("btnAtender")),
        type(QStringLiteral("txtValor"), QStringLiteral("21")),
        click(QStringLiteral("cmdFalaCardinal"), kSpeech_ms),
        click(QStringLiteral("btnDesligar")),
        click(QStringLiteral("btnFinalizaKantorix")),
        report(),
    };
  }();
  return steps;
}

QWidget* mainWindow() {
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (widget->objectName() == QLatin1String("TForm1") && widget->isVisible()) return widget;
  return nullptr;
}

void runFrom(std::size_t index, int waited_ms = 0) {
  QWidget* form = mainWindow();
  if (!form || session().empty()) {
    QCoreApplication::exit(kExitNoWindow);
    return;
  }
  if (index == session().size()) {
    QCoreApplication::exit(0);
    return;
  }
  const Step& step = session()[index];
  if (step.ready && !step.ready(*form)) {
    if (waited_ms < kWait_ms) {
      QTimer::singleShot(kPoll_ms, qApp, [index, waited_ms] { runFrom(index, waited_ms + kPoll_ms); });
      return;
    }
    std::fprintf(stderr, "playlist-driver: step %zu waited %d ms in vain\n", index + 1, kWait_ms);
    report().act(*form);
    QCoreApplication::exit(kExitWaitedInVain);
    return;
  }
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
