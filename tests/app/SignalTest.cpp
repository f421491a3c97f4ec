// SPDX-License-Identifier: BSD-3-Clause
// SIGTERM, SIGINT and SIGHUP end the program as closing its window does: mid-call, the board
// stops, the recording is closed with a header that matches its data and the socket goes.
#include <csignal>

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "AppTestSupport.h"
#include "Startup.h"
#include "driver/KantorixControl.h"

namespace {

// The size the WAV header gives its audio, and the bytes that follow it in the file.
std::pair<qint64, qint64> dataChunkSizes(const QString& wav) {
  QFile file(wav);
  // Both failure pairs hold unequal numbers, so a caller that compares the two sizes cannot pass
  // on a missing file or chunk.
  if (!file.open(QIODevice::ReadOnly)) return {-1, -2};
  const QByteArray bytes = file.readAll();
  // Chunks start after the 12-byte RIFF header. Each has a 4-byte id and a 4-byte little-endian
  // size, and the condition keeps both inside the buffer.
  for (qsizetype at = 12; at + 8 <= bytes.size();) {
    const auto size = qFromLittleEndian<quint32>(bytes.constData() + at + 4);
    // The second number counts to the end of the file: with "data" at 36 in a file of 16044 bytes
    // it is 16000.
    if (bytes.mid(at, 4) == "data") return {qint64(size), bytes.size() - at - 8};
    // RIFF pads chunks to an even length, so a size of 5 moves on by 8 + 5 + 1 = 14.
    at += 8 + qsizetype(size) + (size & 1);
  }
  return {-1, -3};
}

// The signals the process has a handler for, from /proc.
quint64 caughtSignals(qint64 pid) {
  QFile status(QStringLiteral("/proc/%1/status").arg(pid));
  // Zero reads as "no handlers yet", so a polling caller just tries again.
  if (!status.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("SigCgt:")) return line.mid(7).trimmed().toULongLong(nullptr, 16);
  return 0;
}

}  // namespace

// The first test runs the program's event loop in this process and raises the signal on itself, to
// inspect the files left behind. The second starts the program as a child, once per signal, to see
// how it exits.
class SignalTest : public QObject {
  Q_OBJECT

 private slots:
  void aSignalMidCallClosesTheRecordingWholeAndRemovesTheSocket() {
    QTemporaryDir state;
    for (const char* variable : {"XDG_STATE_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"})
      qputenv(variable, state.path().toUtf8());
    // The real control is used here, not the fake, because the socket and the recording are what
    // is checked.
    board::driver::registerKantorix(automation::ClassRegistry::global());
    QStringList log;
    // RunPlaylist() blocks until the program ends, so the clicks are queued to run inside its
    // event loop, when Form1 is set.
    QTimer::singleShot(0, [&log] {
      TForm1& f = *Form1;
      f.txtStockSigPath->setText(QStringLiteral(KTX_TEST_STOCKSIGS));
      QTest::mouseClick(f.btnIniciaKantorix, Qt::LeftButton);
      QTest::mouseClick(f.btnAtender, Qt::LeftButton);
      f.txtValor->setText(QStringLiteral("12345678901234567890"));
      QTest::mouseClick(f.cmdFalaNumero, Qt::LeftButton);
      // Copied while the window is up; the checks run after RunPlaylist() has returned.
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
    // At two bytes a sample, this many bytes is half a second of one channel, which leaves a
    // margin below the full second.
    QVERIFY2(held >= board::kSampleRate_hz, "about a second of the call, 16-bit");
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
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(KTX_PLAYLIST_PROGRAM), {});
    QVERIFY(program.waitForStarted());
    // Signal n is bit n - 1 of the mask: SIGTERM (15) gives 0x4000, SIGINT (2) gives 2 and SIGHUP
    // (1) gives 1, together 0x4003.
    constexpr quint64 kHandled = (1ull << (SIGTERM - 1)) | (1ull << (SIGINT - 1)) | (1ull << (SIGHUP - 1));
    // A signal sent before the handlers are in place would kill the child by default action, so
    // the test waits for all three.
    QTRY_VERIFY_WITH_TIMEOUT((caughtSignals(program.processId()) & kHandled) == kHandled, 20000);
    QCOMPARE(::kill(pid_t(program.processId()), signal), 0);
    QVERIFY(program.waitForFinished(20000));
    // Tells a program that returned from one the signal killed; the exit code means something only
    // in the first case.
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
  }
};

std::unique_ptr<QObject> makeSignalTest() { return std::make_unique<SignalTest>(); }

#include "SignalTest.moc"
