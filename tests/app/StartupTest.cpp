// SPDX-License-Identifier: BSD-3-Clause
// The application object's part: an exception escaping a handler becomes an error box and the
// program goes on; a voice library that cannot be created ends the start with exit code 1.
#include <QtTest>

#include "AppTestSupport.h"
#include "Startup.h"

class StartupTest : public QObject {
  Q_OBJECT

 private slots:
  void escapedExceptionIsShownAndTheProgramGoesOn() {
    WindowFixture f;
    f.fake->errors[3] = "Erro de automação: AnswerLine";
    MessageBoxCatcher boxes;
    QTest::mouseClick(f.form->btnAtender, Qt::LeftButton);
    QCOMPARE(boxes.texts, QStringList{QStringLiteral("Erro de automação: AnswerLine")});
    QVERIFY(logMessages(*f.form).isEmpty());
    f.fake->errors.clear();
    QTest::mouseClick(f.form->btnAtender, Qt::LeftButton);
    QCOMPARE(logMessages(*f.form), QStringList{QStringLiteral("Atendeu com sucesso")});
  }

  void unregisteredClassShowsAnErrorAndExitsWithOne() {
    QVERIFY(!automation::ClassRegistry::global().isRegistered(CLASS_Tkantorix));
    MessageBoxCatcher boxes;
    QCOMPARE(RunPlaylist(*PlaylistApplication::instance()), 1);
    QCOMPARE(boxes.texts.size(), 1);
    QVERIFY2(boxes.texts[0].contains(QLatin1String(CLASS_Tkantorix)), qPrintable(boxes.texts[0]));
    const QWidgetList windows = QApplication::topLevelWidgets();
    QVERIFY(std::none_of(windows.begin(), windows.end(), [](QWidget* w) { return qobject_cast<TForm1*>(w); }));
  }
};

std::unique_ptr<QObject> makeStartupTest() { return std::make_unique<StartupTest>(); }

#include "StartupTest.moc"
