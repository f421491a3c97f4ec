// SPDX-License-Identifier: BSD-3-Clause
// The window against its layout table: every control's kind, parent, place, size, text and hint,
// the tab order, the window's own properties, and scrolling instead of moving when shrunk.
#include <QAbstractScrollArea>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>

#include "AppTestSupport.h"

namespace {

// Checks the built window against fixed expectations: a table of controls, the window's own
// properties, the logo's bytes and pixels, the panel's bevel, the focus chain and the behaviour on
// resizing. Tests that need a window build their own through WindowFixture, over the fake voice
// library, so one test's resizing or showing does not reach the next. The title and stored-logo
// tests need no window. Those that depend on real exposure show the window and wait for it first.
struct Row {
  const char* name;
  const char* className;
  const char* parent;
  // Relative to the parent, so it means something only together with the parent's name:
  // btnReproduzir at x 281 in GroupBox2, itself at x 1, stands at x 282 of Client.
  QRect geometry;
  const char* text;  // nullptr: no text to check
  // Compared on each row, unlike the text: "" demands that the control has no tooltip.
  const char* toolTip;
};

const Row kRows[] = {
    {"Image1", "QLabel", "Client", {566, -1, 156, 79}, nullptr, ""},
    {"Panel1", "QFrame", "Client", {0, 0, 401, 89}, nullptr, ""},
    {"Label23", "QLabel", "Panel1", {4, 67, 134, 13}, "Caminho do StockSigs:", ""},
    {"Label1", "QLabel", "Panel1", {214, 11, 35, 13}, "Porta:", ""},
    {"btnIniciaKantorix", "QPushButton", "Panel1", {5, 7, 114, 25}, "Inicia Kantorix", ""},
    {"btnFinalizaKantorix", "QPushButton", "Panel1", {5, 31, 114, 25}, "Finaliza Kantorix", ""},
    {"txtStockSigPath", "QLineEdit", "Panel1", {139, 62, 257, 21}, nullptr, ""},
    {"txtPorta", "QLineEdit", "Panel1", {250, 5, 36, 21}, "1", ""},
    {"btnAtender", "QPushButton", "Panel1", {118, 7, 86, 25}, "Atender", ""},
    {"btnDesligar", "QPushButton", "Panel1", {118, 31, 86, 25}, "Desligar", ""},
    {"btnLeiaMe", "QPushButton", "Panel1", {298, 3, 76, 25}, "Leia Me", ""},
    {"grpReproduzir", "QGroupBox", "Client", {1, 90, 400, 71}, "[ Reproduzir ]", ""},
    {"cmdFalaData",
     "QPushButton",
     "grpReproduzir",
     {212, 14, 82, 25},
     "Fala Data",
     "Obrigatoriamente deve ser utilizado a barra \"/\" como separador"},
    {"cmdFalaNumero",
     "QPushButton",
     "grpReproduzir",
     {212, 38, 82, 25},
     "Fala Número",
     "Pode falar também: barra, traço, vírgula"},
    {"txtValor", "QLineEdit", "grpReproduzir", {10, 20, 105, 21}, "1234,56", ""},
    {"cmdFalaDinheiro",
     "QPushButton",
     "grpReproduzir",
     {141, 14, 71, 25},
     "Fala $",
     "Não se deve utilizar ponto como separador de milhares e deve-se utilizar a vírgula como separador decimal"},
    {"cmdFalaCardinal",
     "QPushButton",
     "grpReproduzir",
     {294, 14, 85, 25},
     "Fala Cardinal",
     "Não se deve utilizar ponto como separador de milhares e deve-se utilizar a vírgula como separador decimal"},
    {"cmdFalaHora",
     "QPushButton",
     "grpReproduzir",
     {141, 38, 71, 25},
     "Fala Hora",
     "Obrigatoriamente a hora deve estar representada no formato hh:mm:ss ou hh:mm"},
    {"btnFalaArquivos", "QPushButton", "grpReproduzir", {294, 38, 85, 25}, "Fala Arquivos", ""},
    {"GroupBox1", "QGroupBox", "Client", {401, 90, 320, 224}, "Log", ""},
    {"memStatus", "QPlainTextEdit", "GroupBox1", {4, 15, 313, 206}, nullptr, ""},
    {"ktx4", "Tkantorix", "GroupBox1", {216, 32, 32, 32}, nullptr, ""},
    {"GroupBox2", "QGroupBox", "Client", {1, 161, 400, 153}, "PlayList Geral", ""},
    {"Label2", "QLabel", "GroupBox2", {3, 27, 118, 13}, "Valor monetário($): ", ""},
    {"LabelData", "QLabel", "GroupBox2", {84, 48, 32, 13}, "Data:", ""},
    {"Label3", "QLabel", "GroupBox2", {63, 68, 53, 13}, "Cardinal:", ""},
    {"Label4", "QLabel", "GroupBox2", {85, 88, 32, 13}, "Hora:", ""},
    {"Label5", "QLabel", "GroupBox2", {67, 107, 54, 13}, "Número: ", ""},
    {"LabelArquivo", "QLabel", "GroupBox2", {46, 128, 49, 13}, "Arquivo:", ""},
    {"Label6", "QLabel", "GroupBox2", {202, 88, 131, 13}, "(hh:mm ou hh:mm:ss)", ""},
    {"txtValorMonetario", "QLineEdit", "GroupBox2", {118, 22, 79, 21}, "12,34", ""},
    {"txtData", "QLineEdit", "GroupBox2", {118, 43, 79, 21}, "12/12/2000", ""},
    {"txtCardinal", "QLineEdit", "GroupBox2", {118, 64, 79, 21}, "1234", ""},
    {"txtHora", "QLineEdit", "GroupBox2", {118, 84, 79, 21}, "12:34", ""},
    {"txtNumero", "QLineEdit", "GroupBox2", {118, 104, 79, 21}, "1234", ""},
    {"txtArquivo", "QLineEdit", "GroupBox2", {98, 125, 182, 21}, "", ""},
    {"btnReproduzir", "QPushButton", "GroupBox2", {281, 122, 114, 25}, "Reproduzir Todos", ""},
    {"raddmy", "QRadioButton", "GroupBox2", {200, 46, 55, 17}, "d/m/y", ""},
    {"raddm", "QRadioButton", "GroupBox2", {257, 46, 43, 17}, "d/m", ""},
    {"radmd", "QRadioButton", "GroupBox2", {300, 46, 47, 17}, "m/d", ""},
    {"radmdy", "QRadioButton", "GroupBox2", {343, 46, 54, 17}, "m/d/y", ""},
    {"btnLimpaLog", "QPushButton", "GroupBox2", {311, 7, 87, 25}, "Limpa Log >>", ""},
};

// A group box answers with its title; a kind not handled here gives an empty string, so a row for
// such a control must have nullptr as its text, as memStatus has, or the comparison fails.
QString textOfControl(QWidget* w) {
  if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
  if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
  if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
  if (auto* g = qobject_cast<QGroupBox*>(w)) return g->title();
  return {};
}

}  // namespace

class LayoutTest : public QObject {
  Q_OBJECT

  // What a resize posted (layout requests, the scroll area's update) is done before the checks.
  static void settle() {
    // Posted events are delivered first; what they set off in turn, and what the window system has
    // queued, is left to processEvents().
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
  }

 private slots:
  void controlsMatchTheTable() {
    WindowFixture f;
    int controls = 0;
    for (const Row& row : kRows) {
      auto* w = f.form->findChild<QWidget*>(QLatin1String(row.name));
      QVERIFY2(w, row.name);
      // The exact class is asked for, not a cast that succeeds: a subclass with its own Q_OBJECT
      // would report another name and fail.
      QCOMPARE(w->metaObject()->className(), row.className);
      QCOMPARE(w->parentWidget()->objectName(), QLatin1String(row.parent));
      QCOMPARE(w->geometry(), row.geometry);
      // The text of txtArquivo is a path that depends on where the tree was built, so the table's
      // "" for it is not compared.
      if (row.text && QLatin1String(row.name) != QLatin1String("txtArquivo"))
        QCOMPARE(textOfControl(w), QString::fromUtf8(row.text));
      QCOMPARE(w->toolTip(), QString::fromUtf8(row.toolTip));
      QVERIFY2(w->isEnabled(), row.name);
      // QLineEdit stops at 32767 characters by default, so each field has to have had its limit
      // raised for this to hold.
      if (auto* e = qobject_cast<QLineEdit*>(w)) QCOMPARE(e->maxLength(), std::numeric_limits<int>::max());
      ++controls;
    }
    // Counts the rows walked, so a row added to or removed from kRows means changing this number
    // as well.
    QCOMPARE(controls, 42);
    // This hint is kept in a property of its own, while the button's row in the table requires an
    // empty tooltip.
    QCOMPARE(f.form->btnFalaArquivos->property("hint").toString(), QStringLiteral("Fala do número 1 ao 5"));
    QVERIFY(f.form->btnLeiaMe->font().bold() && f.form->btnLeiaMe->font().italic());
    QVERIFY(f.form->raddmy->isChecked());
    QVERIFY(!f.form->raddm->isChecked() && !f.form->radmd->isChecked() && !f.form->radmdy->isChecked());
    // The fixture clicks btnLimpaLog after building the window, so this is the log as that click
    // leaves it, not as construction does.
    QVERIFY(f.form->memStatus->toPlainText().isEmpty());
    QCOMPARE(f.form->memStatus->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(f.form->memStatus->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(f.form->memStatus->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    QVERIFY(!f.form->memStatus->isReadOnly());
  }

  void windowProperties() {
    WindowFixture f;
    QCOMPARE(f.form->windowTitle(), QStringLiteral("->Exemplo de PlayList para placas Morvanta FXO"));
    QCOMPARE(f.form->pos(), QPoint(237, 202));
    QCOMPARE(f.form->size(), QSize(722, 314));
    QCOMPARE(f.form->font().pixelSize(), 11);
    QCOMPARE(f.form->font().families().first(), QStringLiteral("Verdana"));
    QVERIFY(!f.form->windowIcon().isNull());
    // The expected name is worked out from the running executable's path, so the check does not
    // depend on what the test program is called.
    QCOMPARE(QCoreApplication::applicationName(),
             PlaylistApplication::defaultTitle(QCoreApplication::applicationFilePath()));
  }

  void defaultTitle_data() {
    QTest::addColumn<QString>("executable");
    QTest::addColumn<QString>("title");
    QTest::newRow("lower case stays") << "/usr/bin/playlist"
                                      << "playlist";
    QTest::newRow("the rest lowered") << "/x/PlayList"
                                      << "Playlist";
    QTest::newRow("cut at the first dot") << "/x/PLAY.LIST.exe"
                                          << "Play";
    QTest::newRow("first letter as it is") << "C:/Programas/pLAYLIST.EXE"
                                           << "playlist";
    QTest::newRow("accents") << "/x/ÉXEMPLO"
                             << "Éxemplo";
  }
  // Runs once for each row of defaultTitle_data(). For "/x/PLAY.LIST.exe" the folder goes, the
  // first dot cuts the name to "PLAY", the first letter stays and the rest is lowered: "Play".
  void defaultTitle() {
    QFETCH(QString, executable);
    QFETCH(QString, title);
    QCOMPARE(PlaylistApplication::defaultTitle(executable), title);
  }

  void logoIsUnscaledAndTransparent() {
    WindowFixture f;
    const QPixmap logo = f.form->Image1->pixmap();
    QCOMPARE(logo.size(), QSize(156, 80));
    // The bitmap has 80 rows and its label 79, so scaling the contents would squeeze the picture
    // by a row.
    QVERIFY(!f.form->Image1->hasScaledContents());
    const QImage image = logo.toImage();
    QCOMPARE(qAlpha(image.pixel(0, 79)), 0);  // the bottom-left colour lets the window show through
    // An opaque point inside the picture shows that the transparency did not take the whole logo.
    QCOMPARE(qAlpha(image.pixel(8, 40)), 255);
  }

  // Reads the resource's raw bytes, because a loaded pixmap no longer tells the depth, the
  // compression or the palette size it was stored with.
  void logoIsStoredAsGiven() {
    QFile file(QStringLiteral(":/playlist/logo.bmp"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bmp = file.readAll();
    // The file header takes 14 bytes and the info header 40; the fields read below end at byte 50,
    // so this must pass before they are indexed.
    QVERIFY(bmp.size() >= 54);
    QCOMPARE(bmp.left(2), QByteArray("BM"));
    auto field = [&](int offset, int size) {
      quint32 value = 0;
      // BMP fields are little-endian, so the bytes are taken from the last to the first: 9C 00 00
      // 00 gives 156. Without the cast to quint8, 0x9C would be negative where char is signed, and
      // its sign bits would spoil the value.
      for (int i = size - 1; i >= 0; --i) value = value << 8 | static_cast<quint8>(bmp[offset + i]);
      return value;
    };
    QCOMPARE(field(18, 4), 156u);                       // width
    QCOMPARE(field(22, 4), 80u);                        // height
    QCOMPARE(field(28, 2), 8u);                         // bits per pixel
    QCOMPARE(field(30, 4), 0u);                         // BI_RGB: no compression
    // At 8 bits per pixel, a colour count of 0 stands for the full 256.
    QVERIFY(field(46, 4) == 0 || field(46, 4) == 256);  // a full palette
    // BMP rows are padded to a multiple of 4 bytes; 156 is one already, so the pixels take exactly
    // 156 * 80 = 12480 bytes after the data offset, with nothing behind them.
    QCOMPARE(static_cast<quint32>(bmp.size()), field(10, 4) + 156u * 80u);
  }

  void panelHasARaisedOuterAndALoweredInnerBevel() {
    WindowFixture f;
    const QImage panel = f.form->Panel1->grab().toImage();
    const QPalette palette = f.form->Panel1->palette();
    const QRgb light = palette.color(QPalette::Light).rgb(), dark = palette.color(QPalette::Dark).rgb();
    // The panel is 401 by 89, so unscaled these are 400 and 88. The samples at 10 along each edge
    // keep clear of the corners, where light and dark meet.
    const int right = panel.width() - 1, bottom = panel.height() - 1;
    // Outer bevel: light above and left, dark below and right; inner bevel the other way round.
    QCOMPARE(panel.pixel(10, 0), light);
    QCOMPARE(panel.pixel(0, 10), light);
    QCOMPARE(panel.pixel(10, bottom), dark);
    QCOMPARE(panel.pixel(right, 10), dark);
    QCOMPARE(panel.pixel(10, 1), dark);
    QCOMPARE(panel.pixel(1, 10), dark);
    QCOMPARE(panel.pixel(10, bottom - 1), light);
    QCOMPARE(panel.pixel(right - 1, 10), light);
  }

  void longPathsShowTheirStart() {
    WindowFixture f;
    f.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.form.get()));
    for (QLineEdit* field : {f.form->txtStockSigPath, f.form->txtArquivo}) {
      // The paths are the build's own: a tree checked out at a short path fits its fields.
      if (field->fontMetrics().horizontalAdvance(field->text()) <= field->width())
        QSKIP("the build's paths fit their fields here: nothing runs past a field's end to check");
      QCOMPARE(field->cursorPosition(), 0);
      // The cursor's rectangle is in the field's own coordinates, so a left edge under 10 pixels
      // shows that the start of the text is in view, which the cursor's index alone does not tell.
      QVERIFY2(field->inputMethodQuery(Qt::ImCursorRectangle).toRect().left() < 10, qPrintable(field->objectName()));
    }
  }

  void tabOrderFollowsEachParent() {
    WindowFixture f;
    QStringList chain;
    QWidget* w = f.form->btnIniciaKantorix;
    // The focus chain is a ring that also holds widgets Tab does not stop at. The empty chain lets
    // the first step run although w is the start; the limit of 200 ends the walk if the ring never
    // leads back.
    for (int i = 0; i < 200 && (chain.isEmpty() || w != f.form->btnIniciaKantorix); ++i, w = w->nextInFocusChain())
      if (w->focusPolicy() & Qt::TabFocus) chain << w->objectName();
    QStringList seen;
    // Stops that kTabOrder does not name are passed over; the named ones must each come once and
    // in that order.
    for (const QString& name : chain)
      if (kTabOrder.contains(name)) seen << name;
    QCOMPARE(seen, kTabOrder);
  }

  void shrinkingScrollsAndMovesNothing() {
    WindowFixture f;
    f.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.form.get()));
    const QRect before = f.form->btnReproduzir->geometry();
    // Smaller than the window's 722 by 314 both ways, so both scroll bars are needed. The button
    // ends at y 161 + 122 + 25 = 308 of Client, below the new height: a layout that adapted to the
    // size would have to move it.
    f.form->resize(400, 200);
    settle();
    QCOMPARE(f.form->btnReproduzir->geometry(), before);
    QVERIFY(f.form->ClientArea->horizontalScrollBar()->isVisible());
    QVERIFY(f.form->ClientArea->verticalScrollBar()->isVisible());
    f.form->resize(900, 500);
    settle();
    QCOMPARE(f.form->btnReproduzir->geometry(), before);
    // With room to spare again, Client must be back at the corner, neither left scrolled nor
    // centred in the larger area.
    QCOMPARE(f.form->Client->pos(), QPoint(0, 0));
  }
};

// The class is defined in this source file alone, so other code gets it as a plain QObject, in the
// form TestFactory holds.
std::unique_ptr<QObject> makeLayoutTest() { return std::make_unique<LayoutTest>(); }

#include "LayoutTest.moc"
