// SPDX-License-Identifier: BSD-3-Clause
// Qt's own texts follow the window's language: an edit field's context menu is Portuguese, and the
// window is filed under the menu entry's id.
#include <QMenu>
#include <QtTest>

#include "AppTestSupport.h"

class TranslationTest : public QObject {
  Q_OBJECT

 private slots:
  void editFieldContextMenuIsPortuguese() {
    QCOMPARE(QCoreApplication::translate("QLineEdit", "&Undo"), QStringLiteral("&Desfazer"));
    WindowFixture f;
    std::unique_ptr<QMenu> menu(f.form->txtValor->createStandardContextMenu());
    QStringList texts;
    for (const QAction* action : menu->actions()) {
      if (!action->isSeparator()) texts << action->text().section(QLatin1Char('\t'), 0, 0);
    }
    for (const char* english : {"&Undo", "&Redo", "Cu&t", "&Copy", "&Paste", "Delete", "Select All"}) {
      QVERIFY2(!texts.contains(QLatin1String(english)), qPrintable(texts.join(QLatin1String(", "))));
    }
    QVERIFY2(texts.contains(QStringLiteral("&Desfazer")), qPrintable(texts.join(QLatin1String(", "))));
  }

  void windowIsFiledUnderTheMenuEntry() {
    QCOMPARE(QGuiApplication::desktopFileName(), QStringLiteral("br.com.morvanta.playlist"));
  }
};

std::unique_ptr<QObject> makeTranslationTest() { return std::make_unique<TranslationTest>(); }

#include "TranslationTest.moc"
