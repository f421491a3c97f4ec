// SPDX-License-Identifier: BSD-3-Clause
// The far-end telephone tool against the real board behind the binding: it rings the port,
// the binding answers, its digits arrive as the binding's events, it hears the board speak,
// and its hang-up leaves the line idle.
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "../support/WavFiles.h"
#include "AppTestSupport.h"
#include "driver/KantorixControl.h"
#include "prompts/PromptFile.h"

class FarEndToolTest : public QObject {
  Q_OBJECT

  QProcess* tool(const QStringList& arguments) {
    auto* p = new QProcess(this);
    p->setProgram(QStringLiteral(KTX_TEST_FAREND_TOOL));
    p->setArguments(arguments);
    p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p->start();
    return p;
  }
  // The board's events keep coming on this thread meanwhile.
  static bool finished(QProcess* p, int timeout_ms) {
    return QTest::qWaitFor([p] { return p->state() == QProcess::NotRunning; }, timeout_ms);
  }

 private slots:
  void aCallFromTheFarEnd() {
    QTemporaryDir state;
    qputenv("XDG_STATE_HOME", state.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", state.path().toUtf8());
    qputenv("XDG_RUNTIME_DIR", state.path().toUtf8());
    board::driver::registerKantorix(automation::ClassRegistry::global());
    {
      Tkantorix k(nullptr);
      QSignalSpy rings(&k, &Tkantorix::OnRingDetected);
      QSignalSpy digits(&k, &Tkantorix::OnDigitDetected);
      QCOMPARE(k.StartDriver(), qint16(0));
      k.setStockSigPath(QStringLiteral(KTX_TEST_STOCKSIGS));

      QProcess* caller = tool({"tocar", "1", "--desistir-apos", "20"});
      QTRY_VERIFY_WITH_TIMEOUT(rings.size() >= 1, 5000);
      QCOMPARE(rings[0][1].value<qint16>(), qint16(1));
      QCOMPARE(k.AnswerLine(1, 100), qint16(0));
      QVERIFY(finished(caller, 5000));
      QCOMPARE(caller->exitCode(), 0);  // it saw the call answered
      const int ringsAtAnswer = int(rings.size());

      const QString heard = state.path() + "/ouvido.wav";
      QProcess* listener = tool({"ouvir", "1", heard, "--segundos", "4"});
      // The line sends a frame every 20 ms, silence too: once some is written, the tool listens.
      QTRY_VERIFY_WITH_TIMEOUT(!testsupport::readWav(heard.toStdString()).empty(), 10000);
      QCOMPARE(k.PlayCardinal(1, QStringLiteral("1234"), QStringLiteral("#"), 500), qint16(0));
      QProcess* keys = tool({"digitos", "1", "123#"});
      QVERIFY(finished(keys, 10000));
      QCOMPARE(keys->exitCode(), 0);
      QTRY_COMPARE_WITH_TIMEOUT(digits.size(), 4, 3000);
      QList<qint16> values;
      for (const auto& d : digits) {
        QCOMPARE(d[1].value<qint16>(), qint16(1));
        values << d[2].value<qint16>();
      }
      QCOMPARE(values, (QList<qint16>{1, 2, 3, 11}));
      QVERIFY(finished(listener, 10000));
      QCOMPARE(listener->exitCode(), 0);
      auto recording = board::prompts::loadPrompt(heard.toStdString());
      QVERIFY2(recording, recording.error.c_str());
      QVERIFY(std::any_of(recording.pcm->begin(), recording.pcm->end(), [](board::Sample s) { return s != 0; }));

      QProcess* hangUp = tool({"desligar", "1"});
      QVERIFY(finished(hangUp, 5000));
      QCOMPARE(hangUp->exitCode(), 0);
      QTRY_VERIFY_WITH_TIMEOUT(k.ReleaseLine(1) != 0, 2000);  // already idle: the caller hung up
      QCOMPARE(int(rings.size()), ringsAtAnswer);
      QCOMPARE(k.StopDriver(), qint16(0));
      // The keys heard in the audio are in the board's trace too, for support.
      QFile trace(state.path() + "/kantorix4/placa.log");
      QVERIFY(trace.open(QIODevice::ReadOnly));
      const QByteArray traced = trace.readAll();
      for (const char* key : {"porta 1: tecla 1 informada", "porta 1: tecla 3 informada", "porta 1: tecla # informada"})
        QVERIFY2(traced.contains(key), key);
    }
    automation::ClassRegistry::global().unregisterClass(CLASS_Tkantorix);
  }
};

std::unique_ptr<QObject> makeFarEndToolTest() { return std::make_unique<FarEndToolTest>(); }

#include "FarEndToolTest.moc"
