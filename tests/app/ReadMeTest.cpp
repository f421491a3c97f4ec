// SPDX-License-Identifier: BSD-3-Clause
// "Leia Me" hands the read-me's path to the desktop, unquoted, each click, and logs nothing; when
// nothing could open it, the log says so and where the file is.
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

  void saysInTheLogWhenNoViewerOpensIt() {
    WindowFixture f;
    // Nothing to open it: the offscreen platform opens no documents, and no xdg-open is on PATH.
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", "/nonexistent");
    QTest::mouseClick(f.form->btnLeiaMe, Qt::LeftButton);
    qputenv("PATH", path);
    const QStringList log = logMessages(*f.form);
    QCOMPARE(log.size(), 1);
    QVERIFY2(log[0].startsWith(QStringLiteral("Nenhum programa abriu o Leia Me (instale xdg-utils")),
             qPrintable(log[0]));
    QVERIFY(log[0].endsWith(QCoreApplication::applicationDirPath() + QStringLiteral("/Leiame.txt")));
  }
};

std::unique_ptr<QObject> makeReadMeTest() { return std::make_unique<ReadMeTest>(); }

#include "ReadMeTest.moc"
