// SPDX-License-Identifier: BSD-3-Clause
#include "uPlayList.h"

#include <array>

#include <QDesktopServices>
#include <QMessageBox>
#include <QTextBlock>
#include <QUrl>

#include "ConvertError.h"
#include "EnterClicksButton.h"
#include "KantorixInstall.h"
#include "PlaylistApplication.h"
#include "ProgramFolder.h"
#include "StatusLine.h"
#include "driver/ItemKind.h"

TForm1* Form1 = nullptr;

namespace {

constexpr int kMaxLogLines = 10000;

// Where DescribeError writes the description of a failed start.
TTextBuffer ErroBuffer{};

qint16 Porta(const QLineEdit* field) { return StrToPort(field->text()); }

using board::driver::ItemKind;
qint16 Kind(ItemKind kind) { return static_cast<qint16>(kind); }

struct SpeechCommand {
  const char* operation;
  qint16 (*play)(Tkantorix&, qint16 port, const QString& value);
};

const SpeechCommand kPlayCurrency{"PlayCurrency", [](Tkantorix& k, qint16 p, const QString& v) {
                                    return k.PlayCurrency(p, v, QStringLiteral("#"), 0);
                                  }};
const SpeechCommand kPlayDate{"PlayDate", [](Tkantorix& k, qint16 p, const QString& v) {
                                return k.PlayDate(p, v, QStringLiteral("d/m/y"), QStringLiteral("#"), 0);
                              }};
const SpeechCommand kPlayCardinal{"PlayCardinal", [](Tkantorix& k, qint16 p, const QString& v) {
                                    return k.PlayCardinal(p, v, QStringLiteral("#"), 500);
                                  }};
const SpeechCommand kPlayTime{
    "PlayTime", [](Tkantorix& k, qint16 p, const QString& v) { return k.PlayTime(p, v, QStringLiteral("#"), 0); }};
const SpeechCommand kPlayNumber{"PlayNumber", [](Tkantorix& k, qint16 p, const QString& v) {
                                  return k.PlayNumber(p, v, QStringLiteral("#"), 500);
                                }};

void FalaValor(TForm1& f, const SpeechCommand& command) {
  if (!f.ktx4->DriverEnabled()) {
    f.MostraStatus(0, QStringLiteral("ATENÇÃO: O Driver Não Está Inicializado"));
    return;
  }
  if (f.txtValor->text().isEmpty()) {
    f.MostraStatus(Porta(f.txtPorta), QStringLiteral("ATENÇÃO: Você não informou nada a ser reproduzido"));
    return;
  }
  const QString valor = f.txtValor->text();
  if (command.play(*f.ktx4, Porta(f.txtPorta), valor) != 0)
    f.MostraStatus(Porta(f.txtPorta), QStringLiteral("Erro ao executar \"%1\"").arg(QLatin1String(command.operation)));
}

}  // namespace

TForm1::TForm1(QWidget* parent) : QWidget(parent) {
  Q_INIT_RESOURCE(playlist);  // the images live in a static library
  setupUi(this);

  QFont font = this->font();
  font.setFamilies({QStringLiteral("Verdana"), QStringLiteral("DejaVu Sans"), QStringLiteral("Bitstream Vera Sans"),
                    QStringLiteral("Sans Serif")});
  font.setPixelSize(11);
  setFont(font);
  setWindowIcon(QIcon(QStringLiteral(":/playlist/playlist.png")));
  move(237, 202);

  QPixmap logo(QStringLiteral(":/playlist/logo.bmp"));
  logo.setMask(logo.createMaskFromColor(logo.toImage().pixelColor(0, logo.height() - 1)));
  Image1->setPixmap(logo);
  Client->setMinimumSize(Client->size());

  memStatus->setMaximumBlockCount(kMaxLogLines);
  // Log lines are plain Latin text: skipping typographic shaping halves the cost of a line.
  QFont logFont = memStatus->font();
  logFont.setStyleStrategy(QFont::PreferNoShaping);
  memStatus->setFont(logFont);
  txtStockSigPath->setText(kantorix_install::stockSigFolder().chopped(1));

  using Handler = void (TForm1::*)(QObject*);
  const std::array<std::pair<QAbstractButton*, Handler>, 13> clicks = {{
      {btnIniciaKantorix, &TForm1::btnIniciaKantorixClick},
      {btnFinalizaKantorix, &TForm1::btnFinalizaKantorixClick},
      {btnAtender, &TForm1::btnAtenderClick},
      {btnDesligar, &TForm1::btnDesligarClick},
      {btnLeiaMe, &TForm1::btnLeiaMeClick},
      {cmdFalaDinheiro, &TForm1::cmdFalaDinheiroClick},
      {cmdFalaData, &TForm1::cmdFalaDataClick},
      {cmdFalaCardinal, &TForm1::cmdFalaCardinalClick},
      {cmdFalaHora, &TForm1::cmdFalaHoraClick},
      {cmdFalaNumero, &TForm1::cmdFalaNumeroClick},
      {btnFalaArquivos, &TForm1::btnFalaArquivosClick},
      {btnReproduzir, &TForm1::btnReproduzirClick},
      {btnLimpaLog, &TForm1::btnLimpaLogClick},
  }};
  for (const auto& [button, handler] : clicks) {
    EnterClicksButton::install(button);
    connect(button, &QAbstractButton::clicked, this, [this, button = button, handler = handler] {
      PlaylistApplication::instance()->runHandler([&] { (this->*handler)(button); });
    });
  }
  connect(ktx4, &Tkantorix::OnRingDetected, this, [this](Tkantorix* sender, qint16 port) {
    PlaylistApplication::instance()->runHandler([&] { ktx4RingDetected(sender, port); });
  });
  connect(ktx4, &Tkantorix::OnDigitDetected, this, [this](Tkantorix* sender, qint16 port, qint16 digit) {
    PlaylistApplication::instance()->runHandler([&] { ktx4DigitDetected(sender, port, digit); });
  });

  PlaylistApplication::instance()->runHandler([this] { FormCreate(this); });
  // A Windows edit field shows the start of a text set into it, its caret at the front.
  for (QLineEdit* field : Client->findChildren<QLineEdit*>()) field->setCursorPosition(0);
  // No control holds the focus until the operator gives it: the window keeps it itself.
  setFocus(Qt::OtherFocusReason);
}

TForm1::~TForm1() = default;

void TForm1::MostraStatus(qint32 Porta, const QString& Msg) {
  // Empty lines the operator left at the end go: the new line follows the last text.
  QTextCursor caret = memStatus->textCursor();
  caret.movePosition(QTextCursor::End);
  while (caret.block().length() == 1 && caret.block().previous().isValid()) caret.deletePreviousChar();
  memStatus->appendPlainText(formatStatusLine(Porta, QTime::currentTime(), Msg));
  caret.movePosition(QTextCursor::End);
  memStatus->setTextCursor(caret);
  memStatus->ensureCursorVisible();
}

void TForm1::FormCreate(QObject*) {
  txtArquivo->setText(ProgramFolder() + QStringLiteral("OBRIGADA.wav"));
  TTextBuffer versao{};
  if (ktx4->QueryVersion(versao, 0) != 0)
    MostraStatus(0, QStringLiteral("Versão DLL -> Falha"));
  else
    MostraStatus(0, QStringLiteral("Versão DLL -> ") + textOf(versao));
  if (ktx4->QueryVersion(versao, 1) != 0)
    MostraStatus(0, QStringLiteral("Versão OCX -> Falha"));
  else
    MostraStatus(0, QStringLiteral("Versão OCX -> ") + textOf(versao));
}

void TForm1::btnLimpaLogClick(QObject*) { memStatus->clear(); }

void TForm1::btnIniciaKantorixClick(QObject*) {
  const qint16 resultado = ktx4->StartDriver();
  ErroBuffer.fill('\0');  // a description an earlier start left must not show for this one
  ktx4->DescribeError(resultado, ErroBuffer);
  if (resultado != 0) {
    MostraStatus(Porta(txtPorta), QStringLiteral("Erro ao iniciar a Kantorix. Erro -> ") + textOf(ErroBuffer));
    return;
  }
  MostraStatus(Porta(txtPorta), QStringLiteral("Kantorix iniciada com sucesso"));
  btnIniciaKantorix->setEnabled(false);
  btnFinalizaKantorix->setEnabled(true);
  ktx4->setStockSigPath(txtStockSigPath->text());
}

void TForm1::btnFinalizaKantorixClick(QObject*) {
  if (ktx4->StopDriver() != 0) {
    MostraStatus(Porta(txtPorta), QStringLiteral("Erro ao finalizar a Kantorix"));
    return;
  }
  MostraStatus(Porta(txtPorta), QStringLiteral("Kantorix finalizada com sucesso"));
  btnFinalizaKantorix->setEnabled(false);
  btnIniciaKantorix->setEnabled(true);
}

void TForm1::btnAtenderClick(QObject*) {
  const qint16 resultado = ktx4->AnswerLine(Porta(txtPorta), 100);
  MostraStatus(Porta(txtPorta),
               resultado == 0 ? QStringLiteral("Atendeu com sucesso") : QStringLiteral("Erro ao atender"));
}

void TForm1::btnDesligarClick(QObject*) {
  const qint16 resultado = ktx4->ReleaseLine(Porta(txtPorta));
  MostraStatus(Porta(txtPorta),
               resultado == 0 ? QStringLiteral("Desligou com sucesso") : QStringLiteral("Erro ao desligar"));
}

void TForm1::ktx4RingDetected(Tkantorix*, qint16 Port) { MostraStatus(Port, QStringLiteral("Ring....")); }

void TForm1::ktx4DigitDetected(Tkantorix*, qint16 Port, qint16 Digit) { MostraStatus(Port, QString::number(Digit)); }

void TForm1::cmdFalaDinheiroClick(QObject*) { FalaValor(*this, kPlayCurrency); }
void TForm1::cmdFalaDataClick(QObject*) { FalaValor(*this, kPlayDate); }
void TForm1::cmdFalaCardinalClick(QObject*) { FalaValor(*this, kPlayCardinal); }
void TForm1::cmdFalaHoraClick(QObject*) { FalaValor(*this, kPlayTime); }
void TForm1::cmdFalaNumeroClick(QObject*) { FalaValor(*this, kPlayNumber); }

void TForm1::btnFalaArquivosClick(QObject*) {
  ktx4->PlayListReset(Porta(txtPorta));
  for (int n = 1; n <= 5; ++n) {
    const QString arquivo = ProgramFolder() + QString::number(n) + QStringLiteral(".wav");
    ktx4->PlayListAppend(Porta(txtPorta), Kind(ItemKind::SoundFile), arquivo, QString(), 0);
  }
  ktx4->PlayListStart(Porta(txtPorta), QString());
}

void TForm1::btnReproduzirClick(QObject*) {
  for (const QLineEdit* campo : {txtValorMonetario, txtData, txtCardinal, txtHora, txtNumero, txtArquivo}) {
    if (campo->text().isEmpty()) {
      QMessageBox caixa(QMessageBox::NoIcon, PlaylistApplication::applicationName(),
                        QStringLiteral("É preciso preencher todos os campos..."), QMessageBox::Ok, this);
      caixa.exec();
      return;
    }
  }
  const QRadioButton* formato = raddmy;
  for (const QRadioButton* r : {raddmy, raddm, radmd, radmdy})
    if (r->isChecked()) formato = r;

  ktx4->PlayListReset(Porta(txtPorta));
  ktx4->PlayListAppend(Porta(txtPorta), Kind(ItemKind::Money), txtValorMonetario->text(), QString(), 0);
  ktx4->PlayListAppend(Porta(txtPorta), Kind(ItemKind::Date), txtData->text(), formato->text(), 0);
  ktx4->PlayListAppend(Porta(txtPorta), Kind(ItemKind::Cardinal), txtCardinal->text(), QString(), 0);
  ktx4->PlayListAppend(Porta(txtPorta), Kind(ItemKind::Time), txtHora->text(), QString(), 0);
  ktx4->PlayListAppend(Porta(txtPorta), Kind(ItemKind::Number), txtNumero->text(), QString(), 0);
  ktx4->PlayListAppend(Porta(txtPorta), Kind(ItemKind::SoundFile), txtArquivo->text(), QString(), 0);
  ktx4->PlayListStart(Porta(txtPorta), QString());
}

void TForm1::btnLeiaMeClick(QObject*) {
  const QString path = ProgramFolder() + QStringLiteral("Leiame.txt");
  // Without a viewer the click would do nothing visible: the log says where the file is.
  if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
    MostraStatus(0, QStringLiteral("Nenhum programa abriu o Leia Me (instale xdg-utils e um editor de texto); "
                                   "o arquivo está em %1")
                        .arg(path));
}
