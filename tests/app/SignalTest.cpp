// SPDX-License-Identifier: BSD-3-Clause
// SIGTERM, SIGINT and SIGHUP end the program as closing its window does: mid-call, the board
// stops, the recording is closed with a header that matches its data and the socket goes.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "../support/Ports.h"
#include "AppTestSupport.h"
#include "Startup.h"
#include "driver/KantorixControl.h"

namespace {

// The size the WAV header gives its audio, and the bytes that follow it in the file.
std::pair<qint64, qint64> dataChunkSizes(const QString& wav) {
  QFile file(wav);
  // The two halves of each failure pair differ, so a caller that compares them fails instead of
  // finding them equal.
  if (!file.open(QIODevice::ReadOnly)) return {-1, -2};
  const QByteArray bytes = file.readAll();
  // Chunks begin after the 12-byte RIFF header. The condition makes sure a whole 8-byte chunk
  // header is left to read.
  for (qsizetype at = 12; at + 8 <= bytes.size();) {
    const auto size = qFromLittleEndian<quint32>(bytes.constData() + at + 4);
    // The second number runs to the end of the file, so the two agree only when the audio is the
    // last chunk and its size was filled in.
    if (bytes.mid(at, 4) == "data") return {qint64(size), bytes.size() - at - 8};
    // RIFF pads chunks to an even length: one of 5 bytes moves on by 8 + 5 + 1 = 14.
    at += 8 + qsizetype(size) + (size & 1);
  }
  return {-1, -3};
}

// The signals the process has a handler for, from /proc.
quint64 caughtSignals(qint64 pid) {
  QFile status(QStringLiteral("/proc/%1/status").arg(pid));
  // An unreadable file counts as no handlers, which a caller that polls takes as "not yet".
  if (!status.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("SigCgt:")) return line.mid(7).trimmed().toULongLong(nullptr, 16);
  return 0;
}

// A registrar that hears every REGISTER and never answers, on a port of its own.
struct SilentRegistrar {
  SilentRegistrar() {
    socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // Zeroed, so the port is 0 and the kernel picks a free one; getsockname() then writes the
    // chosen port back into the same structure.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) == 0)
      uri = QStringLiteral("sip:127.0.0.1:%1").arg(ntohs(address.sin_port));
  }
  // Nothing ever reads the socket. Keeping it bound until here matters, because a closed port
  // could answer the sender with an ICMP error instead of silence.
  ~SilentRegistrar() { ::close(socket); }
  // Hides the function of the same name inside the struct, hence the leading :: in the
  // constructor.
  int socket = -1;
  // Stays empty when bind() or getsockname() fails, which is how a test learns that the registrar
  // is not usable.
  QString uri;
};

// SIP lines registering with `registrar`, in the user's configuration under `state`.
bool writeRegistrarConfig(const QString& state, const QString& registrar) {
  QDir().mkpath(state + QStringLiteral("/kantorix4"));
  QFile config(state + QStringLiteral("/kantorix4/kantorix4.conf"));
  if (!config.open(QIODevice::WriteOnly)) return false;
  const auto text = QStringLiteral("[placa]\nportas = 2\nlinha = sip\n[sip]\nporta = %1\nrtp = %2\nregistrador = %3\n")
                        .arg(testsupport::freeLoopbackPort())
                        .arg(QString::fromStdString(testsupport::boardRtpRange()))
                        .arg(registrar);
  // The file is closed when `config` goes out of scope on return, so the text is on disk before
  // the caller starts the program.
  return config.write(text.toUtf8()) > 0;
}

}  // namespace

// The first two tests run the whole program inside this process through RunPlaylist() and raise
// SIGTERM on themselves. The last one launches the real executable and signals it from outside,
// where the exit status can be seen.
class SignalTest : public QObject {
  Q_OBJECT

 private slots:
  void aSignalMidCallClosesTheRecordingWholeAndRemovesTheSocket() {
    QTemporaryDir state;
    // Set before the program runs, so its socket, recordings and configuration land in the
    // temporary folder and not in the user's own.
    for (const char* variable : {"XDG_STATE_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"})
      qputenv(variable, state.path().toUtf8());
    // Puts the real control in the process-wide registry in place of a fake; it is taken out again
    // below so that it does not stay for later tests.
    board::driver::registerKantorix(automation::ClassRegistry::global());
    QStringList log;
    // Fires once RunPlaylist() has its event loop running, when Form1 can be used.
    QTimer::singleShot(0, [&log] {
      TForm1& f = *Form1;
      f.txtStockSigPath->setText(QStringLiteral(KTX_TEST_STOCKSIGS));
      QTest::mouseClick(f.btnIniciaKantorix, Qt::LeftButton);
      QTest::mouseClick(f.btnAtender, Qt::LeftButton);
      // Twenty digits take longer to speak than the second that passes before the signal.
      f.txtValor->setText(QStringLiteral("12345678901234567890"));
      QTest::mouseClick(f.cmdFalaNumero, Qt::LeftButton);
      // Copied now because the checks come after RunPlaylist() has returned.
      log = logMessages(f);
      QTimer::singleShot(1000, [] { ::raise(SIGTERM); });  // mid-sentence
    });
    QCOMPARE(RunPlaylist(*PlaylistApplication::instance()), 0);
    automation::ClassRegistry::global().unregisterClass(CLASS_Tkantorix);

    QVERIFY2(log.contains(QStringLiteral("Kantorix iniciada com sucesso")), qPrintable(log.join('\n')));
    QVERIFY2(log.contains(QStringLiteral("Atendeu com sucesso")), qPrintable(log.join('\n')));
    QVERIFY(!QFileInfo::exists(state.path() + QStringLiteral("/kantorix4/linhas.sock")));
    const QDir recordings(state.path() + QStringLiteral("/kantorix4/gravacoes"));
    const QStringList files = recordings.entryList({QStringLiteral("porta1-*.wav")}, QDir::Files);
    QCOMPARE(files.size(), 1);
    const auto [declared, held] = dataChunkSizes(recordings.filePath(files[0]));
    QCOMPARE(declared, held);
    // At two bytes a sample, one second is twice kSampleRate_hz bytes, so half a second is enough
    // to pass.
    QVERIFY2(held >= board::kSampleRate_hz, "about a second of the call, 16-bit");
  }

  // "Inicia Kantorix" waits for a registrar that never answers with the window's event loop
  // running: its timers tick all along, the start fails saying why, and a SIGTERM meanwhile
  // ends the program at once.
  void aStartWaitingForTheRegistrarKeepsTheWindowRunning_data() {
    QTest::addColumn<bool>("terminated");
    QTest::newRow("o registrador não responde") << false;
    QTest::newRow("SIGTERM durante a espera") << true;
  }
  void aStartWaitingForTheRegistrarKeepsTheWindowRunning() {
    QFETCH(bool, terminated);
    QTemporaryDir state;
    for (const char* variable : {"XDG_STATE_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"})
      qputenv(variable, state.path().toUtf8());
    SilentRegistrar registrar;
    QVERIFY(!registrar.uri.isEmpty());
    QVERIFY(writeRegistrarConfig(state.path(), registrar.uri));
    board::driver::registerKantorix(automation::ClassRegistry::global());
    using Clock = std::chrono::steady_clock;
    int ticksDuringStart = 0;
    bool starting = false;
    Clock::time_point signalled, clickReturned;
    QStringList log;
    QTimer ticker;
    // The click does not return until the start has ended, so a tick counted here proves that
    // events were handled inside it.
    QObject::connect(&ticker, &QTimer::timeout, [&] {
      if (starting) ++ticksDuringStart;
    });
    ticker.start(50);
    QTimer::singleShot(0, [&] {
      TForm1& f = *Form1;
      // Has to be scheduled before the click, which blocks this function for the whole wait.
      if (terminated)
        QTimer::singleShot(500, [&] {
          signalled = Clock::now();
          ::raise(SIGTERM);
        });
      starting = true;
      QTest::mouseClick(f.btnIniciaKantorix, Qt::LeftButton);
      starting = false;
      clickReturned = Clock::now();
      log = logMessages(f);
      // In the other row nothing calls exit() here: the signal alone has to end the event loop.
      if (!terminated) QCoreApplication::exit(0);
    });
    QCOMPARE(RunPlaylist(*PlaylistApplication::instance()), 0);
    const auto ended = Clock::now();
    automation::ClassRegistry::global().unregisterClass(CLASS_Tkantorix);

    const QString said = log.join('\n');
    QVERIFY2(said.contains(QStringLiteral("Erro ao iniciar a Kantorix")), qPrintable(said));
    // Waiting 4 s with a 50 ms timer gives about 80 ticks; half of them is enough, to allow for a
    // slow machine.
    if (!terminated) {
      QVERIFY2(said.contains(QStringLiteral("o registrador ") + registrar.uri + QStringLiteral(" não respondeu")),
               qPrintable(said));
      // About 4 s of waiting, a tick every 50 ms.
      QVERIFY2(ticksDuringStart >= 40, qPrintable(QString::number(ticksDuringStart)));
      // `signalled` is set only in the SIGTERM row, so the time measurements below have no meaning
      // for this one.
      return;
    }
    QVERIFY2(said.contains(QStringLiteral("o programa está fechando")), qPrintable(said));
    // The signal comes after 500 ms, about 10 ticks, and again half is enough.
    QVERIFY2(ticksDuringStart >= 5, qPrintable(QString::number(ticksDuringStart)));
    const auto toEnd_ms = std::chrono::duration_cast<std::chrono::milliseconds>(ended - signalled).count();
    const auto toClick_ms = std::chrono::duration_cast<std::chrono::milliseconds>(clickReturned - signalled).count();
    // Far below the 4 s of the full wait, so the signal must cut the wait short and not merely be
    // handled after it.
    QVERIFY2(
        toEnd_ms < 500,
        qPrintable(
            QStringLiteral("%1 ms from SIGTERM to the end, %2 ms to the start's end").arg(toEnd_ms).arg(toClick_ms)));
  }

  void theProgramEndsCleanlyOnEachSignal_data() {
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGINT") << SIGINT;
    QTest::newRow("SIGHUP") << SIGHUP;
  }
  void theProgramEndsCleanlyOnEachSignal() {
    QFETCH(int, signal);
    QTemporaryDir state;
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* variable : {"XDG_STATE_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"})
      environment.insert(QString::fromLatin1(variable), state.path());
    // Lets the child process run without a display.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(KTX_PLAYLIST_PROGRAM), {});
    QVERIFY(program.waitForStarted());
    // Signal n is bit n - 1 in the mask: SIGTERM (15) is bit 14, SIGINT (2) bit 1 and SIGHUP (1)
    // bit 0, together 0x4003.
    constexpr quint64 kHandled = (1ull << (SIGTERM - 1)) | (1ull << (SIGINT - 1)) | (1ull << (SIGHUP - 1));
    // A started process has not necessarily installed its handlers yet. A signal sent too early
    // would kill it by default action, so the test waits for all three bits.
    QTRY_VERIFY_WITH_TIMEOUT((caughtSignals(program.processId()) & kHandled) == kHandled, 20000);
    QCOMPARE(::kill(pid_t(program.processId()), signal), 0);
    QVERIFY(program.waitForFinished(20000));
    // A process killed by the signal reports CrashExit, so this tells a handled signal from a
    // fatal one.
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
  }
};

std::unique_ptr<QObject> makeSignalTest() { return std::make_unique<SignalTest>(); }

#include "SignalTest.moc"
