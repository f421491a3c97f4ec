// SPDX-License-Identifier: BSD-3-Clause
// The five single-value speech commands, table-driven over the same paths.
#include <QtTest>

#include "AppTestSupport.h"

using automation::Variant;

namespace {

// Checks five buttons that each speak one value, with the same tests looped over a table.
// commands() holds what differs between them; press() builds a window, sets the fake's answers,
// clicks and returns an Outcome. Together the tests fix the order of the handler's steps: driver
// state, port conversion, empty value, then the call and its return code.
struct Command {
  const char* name;
  QPushButton* TForm1::*button;
  automation::DispId id;
  std::vector<Variant> constants;  // the arguments after the port and the value
  const char* failure;
};

// The list is built on the first call and lives on, so references into it stay valid.
// dateAlwaysGoesAsDayMonthYear() takes the date command by its index, 1, so the order of the rows
// matters.
const std::vector<Command>& commands() {
  // std::int32_t fixes the type of the numeric constants, which the tests compare along with the
  // value.
  static const std::vector<Command> list = {
      {"Fala $", &TForm1::cmdFalaDinheiro, 69, {u"#", std::int32_t{0}}, "Erro ao executar \"PlayCurrency\""},
      {"Fala Data", &TForm1::cmdFalaData, 73, {u"d/m/y", u"#", std::int32_t{0}}, "Erro ao executar \"PlayDate\""},
      {"Fala Cardinal", &TForm1::cmdFalaCardinal, 71, {u"#", std::int32_t{500}}, "Erro ao executar \"PlayCardinal\""},
      {"Fala Hora", &TForm1::cmdFalaHora, 72, {u"#", std::int32_t{0}}, "Erro ao executar \"PlayTime\""},
      {"Fala Número", &TForm1::cmdFalaNumero, 70, {u"#", std::int32_t{500}}, "Erro ao executar \"PlayNumber\""},
  };
  return list;
}

// Holds copies, because the window and the fake are gone once press() returns.
struct Outcome {
  std::vector<RecordedCall> speech;  // calls besides reading DriverEnabled
  QList<LogLine> lines;
  QStringList boxes;
};

// code is what the speech call answers: 0 is success, anything else tested here is a failure.
// setUp runs after the fields are filled and before the click, so it can still change them.
Outcome press(const Command& c, bool enabled, const QString& value, const QString& port, int code,
              const std::function<void(TForm1&)>& setUp = {}) {
  WindowFixture f;
  f.fake->defaultResults[155] = Variant(automation::VariantBool::of(enabled));
  // The cast makes the answer a 16-bit variant.
  f.fake->defaultResults[c.id] = Variant(static_cast<std::int16_t>(code));
  f.form->txtValor->setText(value);
  f.form->txtPorta->setText(port);
  if (setUp) setUp(*f.form);
  MessageBoxCatcher boxes;
  QTest::mouseClick(f.form.get()->*c.button, Qt::LeftButton);
  Outcome out;
  // Leaving out 155 keeps the counts independent of how often the driver state is read.
  for (const auto& call : f.fake->calls)
    if (call.id != 155) out.speech.push_back(call);
  out.lines = logLines(*f.form);
  out.boxes = boxes.texts;
  return out;
}

}  // namespace

class SpeechCommandTest : public QObject {
  Q_OBJECT

 private slots:
  void driverOffWarnsWithPortZeroAndSendsNothing() {
    for (const auto& c : commands()) {
      // "x1" brings no box and "1" is still logged as port 0, so the driver is checked before the
      // port is read.
      for (const QString& port : {QStringLiteral("1"), QStringLiteral("x1")}) {
        for (const QString& value : {QStringLiteral("1234,56"), QString()}) {
          const Outcome o = press(c, false, value, port, 0);
          QVERIFY2(o.speech.empty(), c.name);
          QVERIFY2(o.boxes.isEmpty(), c.name);
          QCOMPARE(o.lines.size(), 1);
          QCOMPARE(o.lines[0].port, 0);
          QCOMPARE(o.lines[0].message, QStringLiteral("ATENÇÃO: O Driver Não Está Inicializado"));
        }
      }
    }
  }

  void emptyValueWarnsWithThePort() {
    for (const auto& c : commands()) {
      const Outcome o = press(c, true, QString(), QStringLiteral("3"), 0);
      QVERIFY2(o.speech.empty(), c.name);
      QCOMPARE(o.lines.size(), 1);
      // Unlike the driver warning, this one carries the real port, so the conversion comes before
      // the test for an empty value.
      QCOMPARE(o.lines[0].port, 3);
      QCOMPARE(o.lines[0].message, QStringLiteral("ATENÇÃO: Você não informou nada a ser reproduzido"));
    }
  }

  void valueGoesUnchangedWithTheConstants_data() {
    QTest::addColumn<QString>("value");
    QTest::newRow("default") << "1234,56";
    // A blank is a value: it must be sent, not reported as empty.
    QTest::newRow("one blank") << " ";
    QTest::newRow("accents") << "ação";
  }
  void valueGoesUnchangedWithTheConstants() {
    QFETCH(QString, value);
    for (const auto& c : commands()) {
      const Outcome o = press(c, true, value, QStringLiteral("2"), 0);
      QCOMPARE(o.speech.size(), std::size_t{1});
      const auto& call = o.speech[0];
      QCOMPARE(call.id, c.id);
      // The port and the value come first: the date has three constants and so five arguments, the
      // others four.
      QCOMPARE(call.args.size(), c.constants.size() + 2);
      QCOMPARE(call.args[0].type(), automation::VarType::I2);
      QCOMPARE(call.args[0].toI2(), 2);
      QCOMPARE(QString::fromStdU16String(call.args[1].toString()), value);
      for (std::size_t i = 0; i < c.constants.size(); ++i) {
        // Compared apart from the value, so that a right number in the wrong width fails as well.
        QCOMPARE(call.args[i + 2].type(), c.constants[i].type());
        QVERIFY2(call.args[i + 2] == c.constants[i], c.name);
      }
      QVERIFY2(o.lines.isEmpty(), c.name);  // success writes nothing
    }
  }

  void failureWritesExactlyItsLine_data() {
    QTest::addColumn<int>("code");
    // Rows of both signs, since a test for negative codes alone would miss 1.
    QTest::newRow("negative") << -6;
    QTest::newRow("positive") << 1;
  }
  void failureWritesExactlyItsLine() {
    QFETCH(int, code);
    for (const auto& c : commands()) {
      const Outcome o = press(c, true, QStringLiteral("1234,56"), QStringLiteral("1"), code);
      QCOMPARE(o.lines.size(), 1);
      QCOMPARE(o.lines[0].port, 1);
      QCOMPARE(o.lines[0].message, QString::fromUtf8(c.failure));
    }
  }

  void dateAlwaysGoesAsDayMonthYear() {
    const Command& date = commands()[1];
    // The three choices other than d/m/y. They change the date's format in the play list, but must
    // not here.
    for (QRadioButton* TForm1::*radio : {&TForm1::raddm, &TForm1::radmd, &TForm1::radmdy}) {
      const Outcome o = press(date, true, QStringLiteral("12/12/2000"), QStringLiteral("1"), 0,
                              [radio](TForm1& f) { (f.*radio)->setChecked(true); });
      // Index 2 is the first constant, after the port and the value.
      QCOMPARE(QString::fromStdU16String(o.speech[0].args[2].toString()), QStringLiteral("d/m/y"));
    }
  }

  void badPortRaisesTheConversionErrorAndSendsNothing_data() {
    QTest::addColumn<QString>("port");
    QTest::newRow("letters") << "x1";
    // Cut to 16 bits, 65537 would become 1 and -32769 would become 32767, so these rows prove a
    // range check.
    QTest::newRow("above 16 bits") << "65537";
    QTest::newRow("below 16 bits") << "-32769";
  }
  void badPortRaisesTheConversionErrorAndSendsNothing() {
    QFETCH(QString, port);
    for (const auto& c : commands()) {
      // With an empty value too, only the conversion error may show.
      for (const QString& value : {QStringLiteral("1234,56"), QString()}) {
        const Outcome o = press(c, true, value, port, 0);
        QVERIFY2(o.speech.empty(), c.name);
        QVERIFY2(o.lines.isEmpty(), c.name);
        QCOMPARE(o.boxes, QStringList{QStringLiteral("'%1' não é um número inteiro válido").arg(port)});
      }
    }
  }

  void automationErrorEndsTheCommandWithoutALine() {
    for (const auto& c : commands()) {
      // Done without press(), which sets a return code and not an error. A failing code writes a
      // log line; an exception shows its text in a box and writes none.
      WindowFixture f;
      f.fake->defaultResults[155] = Variant(automation::VariantBool::of(true));
      f.fake->errors[c.id] = "chamada falhou";
      MessageBoxCatcher boxes;
      QTest::mouseClick(f.form.get()->*c.button, Qt::LeftButton);
      QCOMPARE(boxes.texts, QStringList{QStringLiteral("chamada falhou")});
      QVERIFY(logMessages(*f.form).isEmpty());
    }
  }
};

std::unique_ptr<QObject> makeSpeechCommandTest() { return std::make_unique<SpeechCommandTest>(); }

#include "SpeechCommandTest.moc"
