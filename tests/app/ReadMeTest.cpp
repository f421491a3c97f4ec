// SPDX-License-Identifier: BSD-3-Clause
// "Leia Me" hands the read-me's path to the desktop, unquoted, each click, and logs nothing.
#include <QDesktopServices>
#include <QtTest>

#include "AppTestSupport.h"

// Captures what the form gives QDesktopServices when its read-me button is clicked. UrlRecorder is
// installed as the handler for the file scheme, so the clicks fill its list instead of opening a
// viewer.
class UrlRecorder : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> urls;
 public slots:
  void open(const QUrl& url) { urls << url; }
};

class ReadMeTest : public QObject {
  Q_OBJECT

 private slots:
  void handsTheReadMePathToTheDesktop() {
    WindowFixture f;
    UrlRecorder recorder;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &recorder, "open");
    QTest::mouseClick(f.form->btnLeiaMe, Qt::LeftButton);
    QTest::mouseClick(f.form->btnLeiaMe, Qt::LeftButton);
    // Removed before the checks, because a failing QCOMPARE returns at once and would leave the
    // process-wide handler installed.
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    QCOMPARE(recorder.urls.size(), 2);
    const QString path = recorder.urls[0].toLocalFile();
    QCOMPARE(path, QCoreApplication::applicationDirPath() + QStringLiteral("/Leiame.txt"));
    // Without a blank in the path, the missing quotes checked next would prove little.
    QVERIFY2(path.contains(QLatin1Char(' ')), "the tests run from a folder with blanks in its name");
    QVERIFY(!path.contains(QLatin1Char('"')));
    QVERIFY(logMessages(*f.form).isEmpty());
    QVERIFY(f.fake->calls.empty());
  }
};

std::unique_ptr<QObject> makeReadMeTest() { return std::make_unique<ReadMeTest>(); }

#include "ReadMeTest.moc"
