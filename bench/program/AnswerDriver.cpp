// SPDX-License-Identifier: BSD-3-Clause
// Answers calls in the real program's window as an operator would, for bench_program_calls:
// preloaded into playlist (LD_PRELOAD), it presses "Inicia Kantorix" once the window shows, then
// for each port the bench names types the port, presses "Atender", types the value and presses
// "Fala Número", each through the window's own buttons on the window's thread.
//
// The bench talks to it over two descriptors it names (KTX_BENCH_COMMANDS, KTX_BENCH_REPLIES),
// a line each way:
//   it says "iniciada" or "falhou <the log's last line>" after the start;
//   "atender P" is answered "atendida P" or "recusada P <the log's last line>";
//   "finalizar" presses "Finaliza Kantorix", says "finalizada" and closes the window.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSocketNotifier>
#include <QTextBlock>
#include <QTimer>

namespace {

constexpr int kPoll_ms = 20;
constexpr int kWindowTimeout_ms = 30000;
// What every answered call is told to say, as the harness's bench plays it: long enough to
// outlast the measured seconds.
const QString kSpokenValue(200, QLatin1Char('7'));

int commands = -1, replies = -1;
std::string pending;

void reply(const QString& line) {
  const QByteArray bytes = (line + QLatin1Char('\n')).toUtf8();
  (void)!::write(replies, bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

QWidget* mainWindow() {
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (widget->objectName() == QLatin1String("TForm1") && widget->isVisible()) return widget;
  return nullptr;
}

template <typename Widget>
Widget& control(const char* name) {
  auto* widget = mainWindow() ? mainWindow()->findChild<Widget*>(QLatin1String(name)) : nullptr;
  if (!widget) {
    std::fprintf(stderr, "bench-driver: no control %s\n", name);
    std::_Exit(3);
  }
  return *widget;
}

QString lastLogLine() {
  auto& log = control<QPlainTextEdit>("memStatus");
  return log.document()->lastBlock().text();
}

void answer(const QString& port) {
  control<QLineEdit>("txtPorta").setText(port);
  control<QAbstractButton>("btnAtender").click();
  const QString said = lastLogLine();
  if (!said.endsWith(QLatin1String("Atendeu com sucesso"))) {
    reply(QStringLiteral("recusada ") + port + QLatin1Char(' ') + said);
    return;
  }
  control<QLineEdit>("txtValor").setText(kSpokenValue);
  control<QAbstractButton>("cmdFalaNumero").click();
  reply(QStringLiteral("atendida ") + port);
}

void take(const std::string& line) {
  const QString command = QString::fromStdString(line);
  if (command.startsWith(QLatin1String("atender "))) {
    answer(command.section(QLatin1Char(' '), 1, 1));
  } else if (command == QLatin1String("finalizar")) {
    control<QAbstractButton>("btnFinalizaKantorix").click();
    reply(QStringLiteral("finalizada"));
    mainWindow()->close();
  } else {
    std::fprintf(stderr, "bench-driver: unknown command: %s\n", line.c_str());
  }
}

void readCommands() {
  char buffer[4096];
  const ssize_t n = ::read(commands, buffer, sizeof buffer);
  if (n <= 0) {
    // The bench is gone: nobody measures any more.
    QCoreApplication::exit(0);
    return;
  }
  pending.append(buffer, static_cast<std::size_t>(n));
  for (std::size_t end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
    const std::string line = pending.substr(0, end);
    pending.erase(0, end + 1);
    take(line);
  }
}

void start() {
  control<QAbstractButton>("btnIniciaKantorix").click();
  const QString said = lastLogLine();
  if (!said.endsWith(QLatin1String("Kantorix iniciada com sucesso"))) {
    reply(QStringLiteral("falhou ") + said);
    return;
  }
  reply(QStringLiteral("iniciada"));
  auto* notifier = new QSocketNotifier(commands, QSocketNotifier::Read, qApp);
  QObject::connect(notifier, &QSocketNotifier::activated, qApp, [] { readCommands(); });
}

void waitForWindow(int waited_ms) {
  if (mainWindow()) {
    start();
  } else if (waited_ms >= kWindowTimeout_ms) {
    std::fprintf(stderr, "bench-driver: the main window never showed\n");
    QCoreApplication::exit(3);
  } else {
    QTimer::singleShot(kPoll_ms, qApp, [waited_ms] { waitForWindow(waited_ms + kPoll_ms); });
  }
}

void startDriving() {
  const char* in = std::getenv("KTX_BENCH_COMMANDS");
  const char* out = std::getenv("KTX_BENCH_REPLIES");
  if (!in || !out) return;  // preloaded by mistake: the program runs as it is
  commands = std::atoi(in);
  replies = std::atoi(out);
  QMetaObject::invokeMethod(
      qApp, [] { waitForWindow(0); }, Qt::QueuedConnection);
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(startDriving)
