// SPDX-License-Identifier: BSD-3-Clause
// The real board behind the binding, on the wall clock: start, answer, "1234,56" as money,
// hang up; the call's recording holds exactly the stock-signal phrases of that amount.
#include <QTemporaryDir>
#include <QtTest>

#include "../support/WavFiles.h"
#include "AppTestSupport.h"
#include "driver/KantorixControl.h"
#include "driver/Utterance.h"
#include "prompts/PromptFile.h"
#include "speech/SpeechGrammar.h"

class EndToEndTest : public QObject {
  Q_OBJECT

 private slots:
  void moneySpokenOntoASimulatedLineIsRecorded() {
    QTemporaryDir state;
    qputenv("XDG_STATE_HOME", state.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", state.path().toUtf8());
    qputenv("XDG_RUNTIME_DIR", state.path().toUtf8());
    board::driver::registerKantorix(automation::ClassRegistry::global());
    const QString stockSigs = QStringLiteral(KTX_TEST_STOCKSIGS);
    {
      Tkantorix k(nullptr);
      QCOMPARE(k.StartDriver(), qint16(0));
      k.setStockSigPath(stockSigs);
      QCOMPARE(k.AnswerLine(1, 0), qint16(0));
      QCOMPARE(k.PlayCurrency(1, QStringLiteral("1234,56"), QStringLiteral("#"), 0), qint16(0));
      board::Pcm expected;
      for (auto phrase : board::speech::compose(board::speech::ValueKind::Money, u"1234,56", u"").phrases) {
        if (phrase == board::speech::kShortPause) {
          expected.insert(expected.end(), board::samplesForMs(board::driver::kShortPause_ms), 0);
          continue;
        }
        auto clip = board::prompts::loadPrompt(
            (stockSigs + "/" + QString::fromUtf8(phrase.data(), qsizetype(phrase.size())) + ".wav").toStdString());
        QVERIFY2(clip, clip.error.c_str());
        expected.insert(expected.end(), clip.pcm->begin(), clip.pcm->end());
      }
      // The speech starts at a frame boundary once the play reached the engine; find it there.
      const auto speechStart = [&](const board::Pcm& pcm) {
        for (std::size_t at = 0; at + expected.size() <= pcm.size(); at += board::kFrame_samples)
          if (std::equal(expected.begin(), expected.end(), pcm.begin() + long(at))) return at;
        return pcm.size();
      };
      // What the board sent is the recording's left channel, written as the call goes: the play
      // has ended once all of it is there.
      const QString recordings = state.path() + "/kantorix4/gravacoes/";
      const auto recorded = [&] {
        const QStringList files = QDir(recordings).entryList({"porta1-*.wav"}, QDir::Files);
        return files.size() == 1 ? testsupport::readWav((recordings + files[0]).toStdString(), 0) : board::Pcm();
      };
      QTRY_VERIFY_WITH_TIMEOUT(
          [&] {
            const board::Pcm sofar = recorded();
            return speechStart(sofar) < sofar.size();
          }(),
          30000);
      QCOMPARE(k.ReleaseLine(1), qint16(0));
      QCOMPARE(k.StopDriver(), qint16(0));  // lets the lines go: the recording is closed

      const QStringList files = QDir(recordings).entryList({"porta1-*.wav"}, QDir::Files);
      QCOMPARE(files.size(), 1);
      const board::Pcm pcm = recorded();
      QVERIFY(pcm.size() >= expected.size());
      const std::size_t start = speechStart(pcm);
      QVERIFY2(start < pcm.size(), "the phrases are not in the recording back to back");
      QVERIFY(std::all_of(pcm.begin(), pcm.begin() + long(start), [](board::Sample s) { return s == 0; }));
    }
    automation::ClassRegistry::global().unregisterClass(CLASS_Tkantorix);
  }
};

std::unique_ptr<QObject> makeEndToEndTest() { return std::make_unique<EndToEndTest>(); }

#include "EndToEndTest.moc"
