// SPDX-License-Identifier: BSD-3-Clause
// "Fala Arquivos" and "Reproduzir Todos": the exact calls, the empty-field message box, and an
// automation error in the middle of a list.
#include <QtTest>

#include "AppTestSupport.h"

using automation::Variant;

namespace {

// Drives two buttons of the form against a recording fake and compares what reached it with an
// expected list. playList() aborts the run unless the calls are a reset, the appends and a start,
// all on the given port, and reduces the appends to Item values, so the tests compare just kind,
// text and format. The tests build a fresh window, set fields, click, then look at the recorded
// calls and, where it matters, the log and the boxes. The defaulted == is what lets QCOMPARE
// compare whole lists.
struct Item {
  int kind;
  QString text;
  QString format;
  bool operator==(const Item&) const = default;
};

// Reset, the appends, start: checked for the port and constant arguments, returned as items.
QList<Item> playList(const RecordingDispatch& fake, int port) {
  QList<Item> items;
  const auto& calls = fake.calls;
  // Fewer than two calls cannot hold both a reset and a start. The empty list then fails the
  // caller's QCOMPARE instead of aborting the run.
  if (calls.size() < 2) return items;
  if (calls.front().id != 65 || calls.front().args[0].toI2() != port) qFatal("no PlayListReset first");
  const auto& start = calls.back();
  if (start.id != 68 || start.args[0].toI2() != port || !start.args[1].toString().empty())
    qFatal("no PlayListStart(port, \"\") last");
  // Skips the first and last calls: with eight calls, i runs from 1 to 6 and gives six items.
  for (std::size_t i = 1; i + 1 < calls.size(); ++i) {
    const auto& a = calls[i].args;
    // The id and the argument count are tested first, so a short argument list is never indexed.
    // The type tests pin the widths: kind is 16-bit, the closing zero 32-bit.
    if (calls[i].id != 64 || a.size() != 5 || a[0].toI2() != port || a[1].type() != automation::VarType::I2 ||
        a[4].type() != automation::VarType::I4 || a[4].toI4() != 0)
      qFatal("not a PlayListAppend(port, kind, text, format, 0)");
    items.push_back(
        {a[1].toI2(), QString::fromStdU16String(a[2].toString()), QString::fromStdU16String(a[3].toString())});
  }
  return items;
}

}  // namespace

// Qt Test runs the private slots as tests; a slot ending in _data supplies the rows for the slot
// of the same name without the ending.
class PlayListTest : public QObject {
  Q_OBJECT

 private slots:
  void falaArquivosQueuesTheFiveFiles() {
    WindowFixture f;  // the driver is not started: the calls go all the same
    // Each append answers false, yet the full list, the start and an empty log are expected: the
    // handler must not act on that answer.
    f.fake->defaultResults[64] = Variant(automation::VariantBool::of(false));
    f.form->txtPorta->setText(QStringLiteral("2"));
    MessageBoxCatcher boxes;
    QTest::mouseClick(f.form->btnFalaArquivos, Qt::LeftButton);
    const QString folder = QCoreApplication::applicationDirPath() + "/";
    QList<Item> expected;
    // Kind 0 takes a full path, so n = 3 gives the folder plus "3.wav". The null QString equals an
    // empty one in the comparison.
    for (int n = 1; n <= 5; ++n) expected.push_back({0, folder + QString::number(n) + ".wav", QString()});
    QCOMPARE(playList(*f.fake, 2), expected);
    QVERIFY(logMessages(*f.form).isEmpty());
    QVERIFY(boxes.texts.isEmpty());
  }

  void reproduzirTodosQueuesOneItemOfEachKind_data() {
    QTest::addColumn<QString>("radio");
    QTest::addColumn<QString>("format");
    QTest::newRow("d/m/y") << "raddmy"
                           << "d/m/y";
    QTest::newRow("d/m") << "raddm"
                         << "d/m";
    QTest::newRow("m/d") << "radmd"
                         << "m/d";
    QTest::newRow("m/d/y") << "radmdy"
                           << "m/d/y";
  }
  void reproduzirTodosQueuesOneItemOfEachKind() {
    QFETCH(QString, radio);
    QFETCH(QString, format);
    WindowFixture f;
    // Looked up by object name, so the "radio" column must match the names of the form's buttons.
    f.form->findChild<QRadioButton*>(radio)->setChecked(true);
    QTest::mouseClick(f.form->btnReproduzir, Qt::LeftButton);
    // The order is that of sending, not of kind: 4 goes before 3, and the file goes last. Only
    // kind 2 carries a format.
    const QList<Item> expected = {
        {1, "12,34", ""}, {2, "12/12/2000", format}, {4, "1234", ""},
        {3, "12:34", ""}, {5, "1234", ""},           {0, QCoreApplication::applicationDirPath() + "/OBRIGADA.wav", ""},
    };
    QCOMPARE(playList(*f.fake, 1), expected);
    QVERIFY(logMessages(*f.form).isEmpty());
  }

  void blanksAndBareNamesGoAsTyped() {
    WindowFixture f;
    f.form->txtCardinal->setText(QStringLiteral(" "));
    f.form->txtArquivo->setText(QStringLiteral("OBRIGADA.wav"));
    QTest::mouseClick(f.form->btnReproduzir, Qt::LeftButton);
    const auto items = playList(*f.fake, 1);
    // QCOMPARE leaves the test when it fails, so the indexing below needs this check first.
    QCOMPARE(items.size(), 6);
    // One blank counts as filled in and is not trimmed.
    QCOMPARE(items[2], (Item{4, " ", ""}));
    // The bare name is not completed with the program's folder.
    QCOMPARE(items[5], (Item{0, "OBRIGADA.wav", ""}));
  }

  void anEmptyFieldShowsOneBoxAndSendsNothing_data() {
    QTest::addColumn<QStringList>("empty");
    for (const char* field : {"txtValorMonetario", "txtData", "txtCardinal", "txtHora", "txtNumero", "txtArquivo"})
      QTest::newRow(field) << QStringList{QLatin1String(field)};
    // Three empty fields must still give a single box.
    QTest::newRow("several") << QStringList{"txtData", "txtHora", "txtArquivo"};
  }
  void anEmptyFieldShowsOneBoxAndSendsNothing() {
    QFETCH(QStringList, empty);
    WindowFixture f;
    f.form->txtPorta->setText(QStringLiteral("x1"));  // never read on this path
    for (const QString& name : empty) f.form->findChild<QLineEdit*>(name)->clear();
    MessageBoxCatcher boxes;
    QTest::mouseClick(f.form->btnReproduzir, Qt::LeftButton);
    QCOMPARE(boxes.texts, QStringList{QStringLiteral("É preciso preencher todos os campos...")});
    QVERIFY(f.fake->calls.empty());
    QVERIFY(logMessages(*f.form).isEmpty());
  }

  void badPortSendsNothing() {
    for (QPushButton* TForm1::*button : {&TForm1::btnFalaArquivos, &TForm1::btnReproduzir}) {
      WindowFixture f;
      // All digits, but above 32767, the largest signed 16-bit value.
      f.form->txtPorta->setText(QStringLiteral("70000"));
      MessageBoxCatcher boxes;
      QTest::mouseClick(f.form.get()->*button, Qt::LeftButton);
      QCOMPARE(boxes.texts, QStringList{QStringLiteral("'70000' não é um número inteiro válido")});
      QVERIFY(f.fake->calls.empty());
    }
  }

  void automationErrorMidListEndsTheHandler() {
    WindowFixture f;
    f.fake->errors[64] = "falha no PlayListAppend";
    f.fake->errorsAfter[64] = 2;  // the third append fails as a call
    MessageBoxCatcher boxes;
    QTest::mouseClick(f.form->btnReproduzir, Qt::LeftButton);
    QCOMPARE(boxes.texts, QStringList{QStringLiteral("falha no PlayListAppend")});
    // The failed append is in the list too, hence three 64s.
    QCOMPARE(f.fake->ids(), (std::vector<automation::DispId>{65, 64, 64, 64}));  // never started
    f.fake->errors.clear();
    // Left in place, the old calls would put the second reset among the appends, and playList()
    // would abort.
    f.fake->calls.clear();
    QTest::mouseClick(f.form->btnReproduzir, Qt::LeftButton);  // the program goes on
    QCOMPARE(playList(*f.fake, 1).size(), 6);
  }
};

std::unique_ptr<QObject> makePlayListTest() { return std::make_unique<PlayListTest>(); }

#include "PlayListTest.moc"
