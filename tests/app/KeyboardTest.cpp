// SPDX-License-Identifier: BSD-3-Clause
// The keyboard on the window: nothing holds the focus until the operator gives it, Tab and
// Shift+Tab walk the tab order (the log included, which never takes a tab character), and
// Enter and Space click the focused button but nothing from an edit field.
#include <QtTest>

#include "AppTestSupport.h"

namespace {

// Opens a fresh window over the fake library for each case, sends real key events to whichever
// widget holds the focus, and reads the outcome back from the focused object's name, the log and
// the fake's recorded calls. The helpers depend on each other's order: the window must be active
// before a key is pressed, because the key's target is looked up at that moment.
constexpr automation::DispId kAnswerLine = 3;

// The order Tab walks: the tab order with the radio group as one stop, its checked button.
const QStringList kTabWalk = [] {
  // Works on a copy, so kTabOrder keeps its four radio buttons; dropping three leaves raddmy, the
  // one checked at start.
  QStringList walk = kTabOrder;
  for (const char* unchecked : {"raddm", "radmd", "radmdy"}) walk.removeOne(QLatin1String(unchecked));
  return walk;
}();

QString focusedName() {
  const QWidget* w = QApplication::focusWidget();
  return w ? w->objectName() : QStringLiteral("(none)");
}

void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  // With nothing focused yet the key goes to the active window, which is how the first Tab gets
  // into the form.
  QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : QApplication::activeWindow();
  QTest::keyClick(target, key, modifiers);
}

void showActive(WindowFixture& f) {
  f.form->show();
  f.form->activateWindow();
  // Activation comes from the window system later, and focusWidget() and activeWindow() mean
  // nothing before it.
  QVERIFY(QTest::qWaitForWindowActive(f.form.get()));
}

}  // namespace

class KeyboardTest : public QObject {
  Q_OBJECT

 private slots:
  void noControlHoldsTheFocusAtStart() {
    WindowFixture f;
    showActive(f);
    const QWidget* focused = QApplication::focusWidget();
    QVERIFY2(focused == nullptr || focused == f.form.get(), qPrintable(focusedName()));
  }

  void tabWalksTheTableOrderBothWays() {
    WindowFixture f;
    showActive(f);
    QStringList forward;
    // One press more than there are stops, so the last one has to wrap round to the first.
    for (qsizetype i = 0; i <= kTabWalk.size(); ++i) {
      press(Qt::Key_Tab);
      forward << focusedName();
    }
    QCOMPARE(forward, kTabWalk + QStringList{kTabWalk.first()});
    QStringList backward;
    // The wrap left the focus on the first stop, so the first Shift+Tab lands on the last and the
    // walk ends on the first again.
    for (qsizetype i = 0; i < kTabWalk.size(); ++i) {
      press(Qt::Key_Tab, Qt::ShiftModifier);
      backward << focusedName();
    }
    QStringList reversed(kTabWalk.rbegin(), kTabWalk.rend());
    QCOMPARE(backward, reversed);
  }

  void tabLeavesTheLogAndTypesNothingIntoIt() {
    WindowFixture f;
    showActive(f);
    f.form->MostraStatus(1, QStringLiteral("linha"));
    const QString before = f.form->memStatus->toPlainText();
    f.form->memStatus->setFocus();
    press(Qt::Key_Tab);
    QCOMPARE(focusedName(), QStringLiteral("txtValorMonetario"));
    f.form->memStatus->setFocus();
    press(Qt::Key_Tab, Qt::ShiftModifier);
    QCOMPARE(focusedName(), QStringLiteral("btnFalaArquivos"));
    QCOMPARE(f.form->memStatus->toPlainText(), before);
  }

  void enterAndSpaceClickTheFocusedButton_data() {
    QTest::addColumn<int>("key");
    QTest::newRow("Enter") << int(Qt::Key_Return);
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter);
    QTest::newRow("Space") << int(Qt::Key_Space);
  }
  void enterAndSpaceClickTheFocusedButton() {
    QFETCH(int, key);
    WindowFixture f;
    showActive(f);
    f.form->btnAtender->setFocus();
    press(Qt::Key(key));
    QCOMPARE(f.fake->callsTo(kAnswerLine).size(), std::size_t{1});
    QCOMPARE(logMessages(*f.form), QStringList{QStringLiteral("Atendeu com sucesso")});
    // The first click left a line in the log, so an empty log proves that this button was clicked
    // too.
    f.form->btnLimpaLog->setFocus();
    press(Qt::Key(key));
    QVERIFY(f.form->memStatus->toPlainText().isEmpty());
  }

  void enterAndSpaceInAnEditFieldClickNothing() {
    WindowFixture f;
    showActive(f);
    // The line is a witness: a stray click on the clear button would remove it.
    f.form->MostraStatus(1, QStringLiteral("linha"));
    for (QLineEdit* field : {f.form->txtValor, f.form->txtPorta, f.form->txtArquivo}) {
      field->setFocus();
      press(Qt::Key_Return);
      press(Qt::Key_Enter);
      press(Qt::Key_Space);
    }
    QVERIFY(f.fake->calls.empty());
    QCOMPARE(logMessages(*f.form), QStringList{QStringLiteral("linha")});
  }
};

std::unique_ptr<QObject> makeKeyboardTest() { return std::make_unique<KeyboardTest>(); }

#include "KeyboardTest.moc"
