// SPDX-License-Identifier: BSD-3-Clause
// Starting and stopping the library, answering and hanging up, and the ring and digit events.
#include <QtTest>

#include <thread>

#include "automation/Apartment.h"
#include "automation/EventSource.h"

#include "AppTestSupport.h"

using automation::Variant;

namespace {

// Read back from the two buttons rather than from any flag in the window: both enabled is Initial,
// only stop enabled is Started, only start enabled is Stopped.
enum class State { Initial, Started, Stopped };

// Works only while the fake still answers 1 and 2 with its default results, so call it before
// planting a failure code. Initial needs no click because a new fixture already stands there.
void reach(WindowFixture& f, State state) {
  if (state == State::Started) f.form->btnIniciaKantorixClick(nullptr);
  if (state == State::Stopped) f.form->btnFinalizaKantorixClick(nullptr);
  // The setup click leaves its own calls and log line behind. Without clearing both, the exact
  // comparisons of ids and line counts in the test would include them.
  f.fake->calls.clear();
  f.form->btnLimpaLogClick(nullptr);
}

State stateOf(const TForm1& form) {
  const bool start = form.btnIniciaKantorix->isEnabled(), stop = form.btnFinalizaKantorix->isEnabled();
  if (start && stop) return State::Initial;
  if (!start && stop) return State::Started;
  if (start && !stop) return State::Stopped;
  // With both buttons disabled there is no state to return, and no way out of it for a user, so
  // the run aborts here instead of comparing a made-up value.
  qFatal("both start and stop disabled");
}

}  // namespace

// Needed for State to travel through addColumn and QFETCH. It stands outside the unnamed namespace
// because the macro specialises a Qt template, which must happen at global scope.
Q_DECLARE_METATYPE(State)

class LineControlTest : public QObject {
  Q_OBJECT

 private slots:
  void startStopStates_data() {
    QTest::addColumn<State>("from");
    QTest::addColumn<bool>("start");  // else stop
    QTest::addColumn<int>("code");
    QTest::addColumn<State>("to");
    QTest::addColumn<QString>("line");
    const QString started = "Kantorix iniciada com sucesso", stopped = "Kantorix finalizada com sucesso";
    // The word after the arrow is not fixed text of the window: it is what the fake writes into
    // the description buffer, decoded.
    const QString startFailed = "Erro ao iniciar a Kantorix. Erro -> descrição",
                  stopFailed = "Erro ao finalizar a Kantorix";
    QTest::newRow("initial start ok") << State::Initial << true << 0 << State::Started << started;
    QTest::newRow("initial start fails") << State::Initial << true << -2 << State::Initial << startFailed;
    QTest::newRow("initial stop ok") << State::Initial << false << 0 << State::Stopped << stopped;
    // A positive code fails just as the negative ones do, so success is exactly 0. A check for
    // "not negative" would pass the other rows and break on this one.
    QTest::newRow("initial stop fails") << State::Initial << false << 9 << State::Initial << stopFailed;
    QTest::newRow("started stop ok") << State::Started << false << 0 << State::Stopped << stopped;
    QTest::newRow("started stop fails") << State::Started << false << -1 << State::Started << stopFailed;
    QTest::newRow("stopped start ok") << State::Stopped << true << 0 << State::Started << started;
    QTest::newRow("stopped start fails") << State::Stopped << true << -3 << State::Stopped << startFailed;
  }
  // Each row plants one return code, makes one click and then checks the resulting buttons, the
  // single log line and the exact sequence of calls on the control.
  void startStopStates() {
    QFETCH(State, from);
    QFETCH(bool, start);
    QFETCH(int, code);
    QFETCH(State, to);
    QFETCH(QString, line);
    WindowFixture f;
    f.form->txtPorta->setText(QStringLiteral("1"));
    reach(f, from);
    QCOMPARE(stateOf(*f.form), from);
    // Planted after reach(), or the setup click would receive the failure code and the starting
    // state would not be reached. Id 1 is the start call and id 2 the stop call.
    f.fake->defaultResults[start ? 1 : 2] = Variant(static_cast<std::int16_t>(code));
    // Single-byte text: E7 is ç and E3 is ã, so the log must show "descrição". The length of 10 is
    // nine characters plus the NUL; without it the string would be built only up to the NUL and
    // lose it.
    f.fake->bufferTexts[224] = std::string("descri\xe7\xe3o\0", 10);
    QTest::mouseClick(start ? f.form->btnIniciaKantorix : f.form->btnFinalizaKantorix, Qt::LeftButton);
    QCOMPARE(stateOf(*f.form), to);
    const auto lines = logLines(*f.form);
    QCOMPARE(lines.size(), 1);
    QCOMPARE(lines[0].port, 1);
    QCOMPARE(lines[0].message, line);
    // A start asks for the description (224) even when the code is 0, and hands over the folder
    // (8) only after a success. A stop is the one call, whatever it returns.
    const std::vector<automation::DispId> expected =
        start ? (code == 0 ? std::vector<automation::DispId>{1, 224, 8} : std::vector<automation::DispId>{1, 224})
              : std::vector<automation::DispId>{2};
    QCOMPARE(f.fake->ids(), expected);
    if (start) {
      // The description call gets the code that the start returned and a 256-byte buffer to write
      // into.
      const auto describe = f.fake->callsTo(224)[0];
      QCOMPARE(describe.args[0].toI2(), static_cast<std::int16_t>(code));
      QCOMPARE(describe.args[1].type(), automation::VarType::Buffer);
      QCOMPARE(describe.args[1].toBuffer().size, std::size_t{256});
    }
  }

  void startLogsThePortFieldAndHandsOverTheStockSigFolder_data() {
    QTest::addColumn<QString>("folder");
    // A null QString means "leave the field alone", while the "" of the next row is empty but not
    // null and does overwrite it. The isNull() test below depends on that difference.
    QTest::newRow("default") << QString();
    QTest::newRow("empty") << "";
    QTest::newRow("with blanks") << "/opt/minha pasta/StockSigs";
  }
  void startLogsThePortFieldAndHandsOverTheStockSigFolder() {
    QFETCH(QString, folder);
    WindowFixture f;
    if (!folder.isNull()) f.form->txtStockSigPath->setText(folder);
    // Read back from the field, so the default row is compared with whatever the window filled in
    // by itself.
    const QString expected = f.form->txtStockSigPath->text();
    f.form->txtPorta->setText(QStringLiteral("5"));
    f.form->btnIniciaKantorixClick(nullptr);
    QCOMPARE(logLines(*f.form)[0].port, 5);
    const auto puts = f.fake->callsTo(8);
    QCOMPARE(puts.size(), std::size_t{1});
    // Id 8 must be a property assignment, not a method call, and it is made once per start.
    QCOMPARE(puts[0].kind, automation::InvokeKind::PropertyPut);
    QCOMPARE(QString::fromStdU16String(puts[0].args[0].toString()), expected);
  }

  void defaultStockSigFolderHasNoTrailingSeparator() {
    WindowFixture f;
    QVERIFY(f.form->txtStockSigPath->text().endsWith(QStringLiteral("/share/kantorix4/StockSigs")));
  }

  void startFailureShowsTheDescription_data() {
    QTest::addColumn<QByteArray>("description");
    QTest::addColumn<QString>("message");
    // One NUL byte and nothing before it: the text ends at the first NUL, so the message stops
    // right after the arrow.
    QTest::newRow("empty") << QByteArray("\0", 1) << "Erro ao iniciar a Kantorix. Erro -> ";
    // The text fills the whole buffer and leaves no room for a terminator, so the reader has to
    // stop at the buffer's size and not only at a NUL.
    QTest::newRow("256 bytes, no NUL") << QByteArray(256, 'd')
                                       << "Erro ao iniciar a Kantorix. Erro -> " + QString(256, 'd');
  }
  void startFailureShowsTheDescription() {
    QFETCH(QByteArray, description);
    QFETCH(QString, message);
    WindowFixture f;
    f.fake->defaultResults[1] = Variant(std::int16_t{-1});
    f.fake->bufferTexts[224] = description.toStdString();
    f.form->btnIniciaKantorixClick(nullptr);
    QCOMPARE(logMessages(*f.form), QStringList{message});
  }

  // The second start gets no text from the fake, so "antiga" could only reappear if the buffer's
  // contents survived from the first call. Each start must begin with an empty one.
  void aStartNeverShowsAnEarlierStartsDescription() {
    WindowFixture f;
    f.fake->defaultResults[1] = Variant(std::int16_t{-2});
    f.fake->bufferTexts[224] = std::string("antiga\0", 7);
    f.form->btnIniciaKantorixClick(nullptr);
    f.fake->bufferTexts.erase(224);  // the next description writes nothing
    f.form->btnIniciaKantorixClick(nullptr);
    QCOMPARE(logMessages(*f.form),
             (QStringList{"Erro ao iniciar a Kantorix. Erro -> antiga", "Erro ao iniciar a Kantorix. Erro -> "}));
  }

  // The port field is read for the log only after calls 1 and 224 have been made. "x1" then stops
  // the handler with a message box, so the log line, the folder (8) and the change of buttons do
  // not happen.
  void startWithABadPortFieldStartsButLogsNothing() {
    WindowFixture f;
    f.form->txtPorta->setText(QStringLiteral("x1"));
    // Has to exist before the click, because the box opens while the click is being handled.
    MessageBoxCatcher boxes;
    QTest::mouseClick(f.form->btnIniciaKantorix, Qt::LeftButton);
    QCOMPARE(boxes.texts, QStringList{QStringLiteral("'x1' não é um número inteiro válido")});
    QCOMPARE(f.fake->ids(), (std::vector<automation::DispId>{1, 224}));
    QVERIFY(logMessages(*f.form).isEmpty());
    QCOMPARE(stateOf(*f.form), State::Initial);
  }

  void answerAndHangUp_data() {
    QTest::addColumn<bool>("answer");
    QTest::addColumn<QString>("port");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("sentPort");
    QTest::addColumn<QString>("message");
    QTest::newRow("answer ok") << true << "1" << 0 << 1 << "Atendeu com sucesso";
    QTest::newRow("answer fails") << true << "2" << -5 << 2 << "Erro ao atender";
    // Blanks around the number are accepted, and a positive code is a failure here too.
    QTest::newRow("answer fails, positive code") << true << " 3 " << 4 << 3 << "Erro ao atender";
    QTest::newRow("hang up ok") << false << "-1" << 0 << -1 << "Desligou com sucesso";
    // A leading plus sign is accepted, and 32767 is the largest port a 16-bit argument can hold.
    QTest::newRow("hang up fails") << false << "+32767" << -4 << 32767 << "Erro ao desligar";
  }
  void answerAndHangUp() {
    QFETCH(bool, answer);
    QFETCH(QString, port);
    QFETCH(int, code);
    QFETCH(int, sentPort);
    QFETCH(QString, message);
    WindowFixture f;
    f.form->txtPorta->setText(port);
    const automation::DispId id = answer ? 3 : 4;
    f.fake->defaultResults[id] = Variant(static_cast<std::int16_t>(code));
    QTest::mouseClick(answer ? f.form->btnAtender : f.form->btnDesligar, Qt::LeftButton);
    QCOMPARE(f.fake->ids(), std::vector<automation::DispId>{id});
    const auto& args = f.fake->calls[0].args;
    // The port has to arrive as a 16-bit value; toI2() alone would not show which type was sent.
    QCOMPARE(args[0].type(), automation::VarType::I2);
    QCOMPARE(args[0].toI2(), sentPort);
    // Only answering carries a second argument, and that one is 32 bits wide.
    if (answer) {
      QCOMPARE(args[1].type(), automation::VarType::I4);
      QCOMPARE(args[1].toI4(), 100);
    }
    const auto lines = logLines(*f.form);
    QCOMPARE(lines.size(), 1);
    QCOMPARE(lines[0].port, sentPort);
    QCOMPARE(lines[0].message, message);
  }

  void badPortFieldCallsNothing_data() {
    QTest::addColumn<QString>("port");
    QTest::newRow("letters") << "x1";
    QTest::newRow("empty") << "";
    // Cut down to 16 bits, 65537 would become 1 and the -32769 of the next row would become 32767.
    // Both must be refused, or the call would go to a different port from the one typed.
    QTest::newRow("above 16 bits") << "65537";
    QTest::newRow("below 16 bits") << "-32769";
    QTest::newRow("huge") << "99999999999999999999";
    // In Pascal notation this is hexadecimal for 16; the field takes decimal digits only.
    QTest::newRow("hex") << "$10";
  }
  void badPortFieldCallsNothing() {
    QFETCH(QString, port);
    WindowFixture f;
    f.form->txtPorta->setText(port);
    // One window serves both buttons, so the two checks after the loop cover both clicks. The
    // catcher is new in each round, which makes exactly one box per click the expected count.
    for (QPushButton* button : {f.form->btnAtender, f.form->btnDesligar}) {
      MessageBoxCatcher boxes;
      QTest::mouseClick(button, Qt::LeftButton);
      QCOMPARE(boxes.texts, QStringList{QStringLiteral("'%1' não é um número inteiro válido").arg(port)});
    }
    QVERIFY(f.fake->calls.empty());
    QVERIFY(logMessages(*f.form).isEmpty());
  }

  // What cannot be seen between the quotes is named as the board and ktx-preview name it.
  void aPortFieldWithAnUnseenCharacterNamesItsCodePoint_data() {
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("named");
    // Positions count from 1, so the mark after the digit is at 2.
    QTest::newRow("right-to-left mark") << QString::fromUtf16(u"1\u200F") << "U+200F na posição 2";
    // Two UTF-16 units but one character: it has to be named by its full code point and not by its
    // first surrogate.
    QTest::newRow("emoji") << QString::fromUtf16(u"\U0001F600") << "U+1F600 na posição 1";
    QTest::newRow("tab") << QStringLiteral("1\t2") << "U+0009 na posição 2";
  }
  void aPortFieldWithAnUnseenCharacterNamesItsCodePoint() {
    QFETCH(QString, port);
    QFETCH(QString, named);
    WindowFixture f;
    f.form->txtPorta->setText(port);
    MessageBoxCatcher boxes;
    QTest::mouseClick(f.form->btnAtender, Qt::LeftButton);
    QCOMPARE(
        boxes.texts,
        QStringList{QStringLiteral("'%1' não é um número inteiro válido: caractere inválido %2").arg(port, named)});
    QVERIFY(f.fake->calls.empty());
    QVERIFY(logMessages(*f.form).isEmpty());
  }

  void ringAndDigitEventsAreLogged() {
    WindowFixture f;
    f.form->txtPorta->setText(QStringLiteral("x"));  // the events never read it
    // A ring (904) carries only the port; a digit (909) carries the port and then the value.
    const Variant ring[] = {std::int16_t{3}};
    const Variant five[] = {std::int16_t{2}, std::int16_t{5}};
    // Values outside 0 to 9 are logged as plain numbers, so 11 appears as "11" and the -1 below as
    // "-1".
    const Variant hash[] = {std::int16_t{-4}, std::int16_t{11}};
    const Variant none[] = {std::int16_t{2}, std::int16_t{-1}};
    // Called on the test's own thread, so the lines are in the log when onEvent returns and no
    // waiting is needed.
    f.fake->sink->onEvent(904, ring);
    f.fake->sink->onEvent(909, five);
    f.fake->sink->onEvent(909, hash);
    f.fake->sink->onEvent(909, none);
    const auto lines = logLines(*f.form);
    QCOMPARE(lines.size(), 4);
    QCOMPARE(std::pair(lines[0].port, lines[0].message), std::pair(3, QStringLiteral("Ring....")));
    QCOMPARE(std::pair(lines[1].port, lines[1].message), std::pair(2, QStringLiteral("5")));
    QCOMPARE(std::pair(lines[2].port, lines[2].message), std::pair(-4, QStringLiteral("11")));
    QCOMPARE(std::pair(lines[3].port, lines[3].message), std::pair(2, QStringLiteral("-1")));
    QVERIFY(f.fake->calls.empty());
  }

  void aBurstOfEventsFromAnotherThreadArrivesWholeAndInOrder() {
    WindowFixture f;
    // Ties the source to this thread's apartment, while fire() is called from another thread. The
    // events therefore have to cross over before they touch the window.
    automation::EventSource source(automation::Apartment::current());
    source.advise(f.fake->sink);
    std::thread media([&] {
      // Even numbers are rings and odd ones digits. The ring's second value is ignored, so i = 6
      // logs "Ring...." and i = 7 logs "7".
      for (std::int16_t i = 0; i < 1000; ++i) source.fire(i % 2 ? 909 : 904, {Variant(std::int16_t{1}), Variant(i)});
    });
    // This thread handles no events while it waits here, so fire() must not wait for it, or
    // neither thread would ever finish.
    media.join();
    // Runs the event loop until the queued events have arrived, for at most 10 s.
    QTRY_COMPARE_WITH_TIMEOUT(f.form->memStatus->blockCount(), 1000, 10000);
    const auto lines = logLines(*f.form);
    QCOMPARE(lines.size(), 1000);
    // The digits carry their own index, so a lost, repeated or swapped event shows up as a wrong
    // line.
    for (int i = 0; i < 1000; ++i) QCOMPARE(lines[i].message, i % 2 ? QString::number(i) : QStringLiteral("Ring...."));
  }
};

std::unique_ptr<QObject> makeLineControlTest() { return std::make_unique<LineControlTest>(); }

#include "LineControlTest.moc"
