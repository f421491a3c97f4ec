// SPDX-License-Identifier: BSD-3-Clause
// The log's line format, its cap, "Limpa Log >>", and FormCreate's two version lines.
#include <QtTest>

#include "AppTestSupport.h"
#include "StatusLine.h"

// Checks the status log, from the text of a line to how the field behaves. formatStatusLine() is
// tested alone with fixed times; most other tests call MostraStatus() on a fixture's form and read
// memStatus back. The formCreate tests construct TForm1 themselves, because the fake's answers
// must be in place before the constructor asks for the two versions.
class StatusLogTest : public QObject {
  Q_OBJECT

 private slots:
  void lineFormat_data() {
    QTest::addColumn<int>("port");
    QTest::addColumn<QTime>("time");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("line");
    // No part is padded, so the last one is a count of milliseconds, not a decimal fraction: 47 ms
    // is "47", not "047".
    QTest::newRow("no leading zeros") << 1 << QTime(9, 5, 3, 47) << "Atendeu com sucesso"
                                      << "1> 9:5:3:47 -> Atendeu com sucesso";
    // The message may itself hold the arrow; only the first one ends the time.
    QTest::newRow("port 0") << 0 << QTime(14, 30, 12, 500) << "Versão OCX -> Falha"
                            << "0> 14:30:12:500 -> Versão OCX -> Falha";
    QTest::newRow("midnight") << 2 << QTime(0, 0, 0, 0) << "Ring...."
                              << "2> 0:0:0:0 -> Ring....";
    QTest::newRow("negative port") << -1 << QTime(23, 59, 59, 5) << "x"
                                   << "-1> 23:59:59:5 -> x";
    // The blank after the arrow stays even with nothing behind it.
    QTest::newRow("empty message") << 3 << QTime(1, 2, 3, 4) << ""
                                   << "3> 1:2:3:4 -> ";
  }
  void lineFormat() {
    QFETCH(int, port);
    QFETCH(QTime, time);
    QFETCH(QString, message);
    QFETCH(QString, line);
    QCOMPARE(formatStatusLine(port, time, message), line);
  }

  void mostraStatusStampsTheLocalTime() {
    WindowFixture f;
    // The clock is read on both sides of the call, so the stamp must fall between the two
    // readings.
    const QTime before = QTime::currentTime();
    f.form->MostraStatus(7, QStringLiteral("olá"));
    const QTime after = QTime::currentTime();
    const auto lines = logLines(*f.form);
    QCOMPARE(lines.size(), 1);
    QCOMPARE(lines[0].port, 7);
    QCOMPARE(lines[0].message, QStringLiteral("olá"));
    const QStringList parts = lines[0].time.split(QLatin1Char(':'));
    QCOMPARE(parts.size(), 4);
    const QTime stamped(parts[0].toInt(), parts[1].toInt(), parts[2].toInt(), parts[3].toInt());
    QVERIFY(stamped >= before.addMSecs(-1) && stamped <= after);
  }

  void capKeepsTheNewestTenThousandLines() {
    WindowFixture f;
    // The port serves as a serial number, so the first line's port tells which lines were dropped.
    for (int i = 1; i <= 9999; ++i) f.form->MostraStatus(i, QString());
    // An empty document already has one block, which the first line must fill; otherwise this
    // would be 10000.
    QCOMPARE(f.form->memStatus->blockCount(), 9999);
    f.form->MostraStatus(10000, QString());
    QCOMPARE(f.form->memStatus->blockCount(), 10000);
    QCOMPARE(logLines(*f.form).first().port, 1);
    f.form->MostraStatus(10001, QString());
    QCOMPARE(f.form->memStatus->blockCount(), 10000);
    QCOMPARE(logLines(*f.form).first().port, 2);
    QCOMPARE(logLines(*f.form).last().port, 10001);
  }

  void newLineScrollsIntoViewAndCaretGoesToTheEnd() {
    WindowFixture f;
    f.form->show();
    for (int i = 0; i < 100; ++i) f.form->MostraStatus(i, QStringLiteral("linha"));
    auto* bar = f.form->memStatus->verticalScrollBar();
    // Scrolled away from the end first, so that only the new line can bring the bar back to its
    // maximum.
    bar->setValue(0);
    f.form->MostraStatus(100, QStringLiteral("última"));
    QCOMPARE(bar->value(), bar->maximum());
    // characterCount() includes the closing paragraph separator, so a text of 5 characters counts
    // 6 and ends at position 5.
    QCOMPARE(f.form->memStatus->textCursor().position(), f.form->memStatus->document()->characterCount() - 1);
  }

  void aLineFollowsTheLastTextTheOperatorLeft_data() {
    QTest::addColumn<QString>("typed");  // after the status line "a"
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("one line break") << "\n" << QStringList{"1> a", "2> b"};
    // Empty lines at the end are dropped before the next status line, so three breaks give the
    // same result as one.
    QTest::newRow("several line breaks") << "\n\n\n" << QStringList{"1> a", "2> b"};
    QTest::newRow("a note") << "\nnota\n" << QStringList{"1> a", "nota", "2> b"};
    // A line holding a blank is text and is kept.
    QTest::newRow("a blank line is not empty") << "\n \n" << QStringList{"1> a", " ", "2> b"};
  }
  void aLineFollowsTheLastTextTheOperatorLeft() {
    QFETCH(QString, typed);
    QFETCH(QStringList, lines);
    WindowFixture f;
    f.form->MostraStatus(1, QStringLiteral("a"));
    // textCursor() returns a copy: moving it leaves the field's own caret alone, while
    // insertText() still edits the document.
    QTextCursor end = f.form->memStatus->textCursor();
    end.movePosition(QTextCursor::End);
    end.insertText(typed);
    f.form->MostraStatus(2, QStringLiteral("b"));
    // The time stamps left out.
    const QString shown = f.form->memStatus->toPlainText().replace(QRegularExpression("> [0-9:]+ -> "), "> ");
    // split() keeps empty parts, so a leftover empty line would show up as a difference.
    QCOMPARE(shown.split(QLatin1Char('\n')), lines);
  }

  void aLineIntoAnEmptiedLogIsItsFirst() {
    WindowFixture f;
    // Two breaks make three empty blocks, all of which must go before "c" becomes the first line.
    f.form->memStatus->setPlainText(QStringLiteral("\n\n"));
    f.form->MostraStatus(3, QStringLiteral("c"));
    QCOMPARE(f.form->memStatus->blockCount(), 1);
    QCOMPARE(logMessages(*f.form), QStringList{QStringLiteral("c")});
  }

  void limpaLogEmptiesAndTheNextLineIsFirst() {
    WindowFixture f;
    f.form->MostraStatus(1, QStringLiteral("a"));
    QTest::mouseClick(f.form->btnLimpaLog, Qt::LeftButton);
    QVERIFY(f.form->memStatus->toPlainText().isEmpty());
    f.form->MostraStatus(2, QStringLiteral("b"));
    QCOMPARE(logMessages(*f.form), QStringList{QStringLiteral("b")});
  }

  void formCreate_data() {
    QTest::addColumn<QList<int>>("codes");
    QTest::addColumn<QByteArray>("version");
    QTest::addColumn<QStringList>("lines");
    const QByteArray full(256, 'v');
    // The explicit length keeps the closing NUL in the array; taken from the literal alone, the
    // text would stop before it.
    QTest::newRow("both succeed") << QList<int>{0, 0} << QByteArray("4.0\0", 4)
                                  << QStringList{"Versão DLL -> 4.0", "Versão OCX -> 4.0"};
    QTest::newRow("driver fails") << QList<int>{-3, 0} << QByteArray("4.0\0", 4)
                                  << QStringList{"Versão DLL -> Falha", "Versão OCX -> 4.0"};
    QTest::newRow("control fails, positive code")
        << QList<int>{0, 7} << QByteArray("4.0\0", 4) << QStringList{"Versão DLL -> 4.0", "Versão OCX -> Falha"};
    // Fills the whole 256-byte buffer, so the reader must stop at its size and not look for a NUL.
    QTest::newRow("256 bytes, no NUL") << QList<int>{0, 0} << full
                                       << QStringList{"Versão DLL -> " + QString(256, 'v'),
                                                      "Versão OCX -> " + QString(256, 'v')};
    QTest::newRow("empty text") << QList<int>{0, 0} << QByteArray("\0", 1)
                                << QStringList{"Versão DLL -> ", "Versão OCX -> "};
    // Byte 0x80 is the euro sign in Windows-1252 but a control character in Latin-1, so this row
    // tells the two decodings apart.
    QTest::newRow("Windows-1252 accents") << QList<int>{0, 0} << QByteArray("vers\xe3o \x80\0", 9)
                                          << QStringList{"Versão DLL -> versão €", "Versão OCX -> versão €"};
  }
  void formCreate() {
    QFETCH(QList<int>, codes);
    QFETCH(QByteArray, version);
    QFETCH(QStringList, lines);
    // Declared before the form, so the class is registered when the constructor needs it and
    // outlives the form.
    FakeKantorixClass fake(automation::ClassRegistry::global(), CLASS_Tkantorix);
    // One answer per query, in order: {-3, 0} fails the DLL query and lets the OCX one succeed.
    for (int c : codes) fake->results[252].push_back(automation::Variant(static_cast<std::int16_t>(c)));
    fake->bufferTexts[252] = version.toStdString();
    TForm1 form;
    QCOMPARE(logMessages(form), lines);
    for (const auto& l : logLines(form)) QCOMPARE(l.port, 0);
    const auto queries = fake->callsTo(252);
    QCOMPARE(queries.size(), std::size_t{2});
    // The second argument picks the version, 0 for the DLL and 1 for the OCX, in the order of the
    // log lines.
    QCOMPARE(queries[0].args[1].toI2(), 0);
    QCOMPARE(queries[1].args[1].toI2(), 1);
    QCOMPARE(queries[0].args[0].toBuffer().size, std::size_t{256});
    QCOMPARE(form.txtArquivo->text(), QCoreApplication::applicationDirPath() + "/OBRIGADA.wav");
  }

  void formCreateStopsAtAnAutomationErrorAndTheWindowStillOpens() {
    FakeKantorixClass fake(automation::ClassRegistry::global(), CLASS_Tkantorix);
    fake->errors[252] = "falha na chamada";
    // Must exist before the form, since the box appears during construction.
    MessageBoxCatcher boxes;
    TForm1 form;
    QCOMPARE(boxes.texts, QStringList{QStringLiteral("falha na chamada")});
    QVERIFY(logMessages(form).isEmpty());
    // The error at the first query also cancels the second.
    QCOMPARE(fake->callsTo(252).size(), std::size_t{1});
    // The file field is filled even so, which means it must not depend on the version queries
    // succeeding.
    QVERIFY(form.txtArquivo->text().endsWith(QStringLiteral("/OBRIGADA.wav")));
  }
};

std::unique_ptr<QObject> makeStatusLogTest() { return std::make_unique<StatusLogTest>(); }

#include "StatusLogTest.moc"
