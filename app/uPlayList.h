// SPDX-License-Identifier: BSD-3-Clause
// The main window: its controls (laid out in uPlayList.ui) and one handler per control event.
#pragma once

#include <QWidget>

#include "kantorixLib_TLB.h"
#include "ui_uPlayList.h"

// Joins the widget with the controls of Ui::TForm1, so handlers use them, and ktx4, as their own
// members. That inheritance is public, which lets the free function FalaValor reach the same
// controls. The constructor connects the handlers in code.
class TForm1 : public QWidget, public Ui::TForm1 {
  Q_OBJECT

 public:
  explicit TForm1(QWidget* parent = nullptr);
  ~TForm1() override;

  // Call it on the GUI thread: it edits a widget.
  void MostraStatus(qint32 Porta, const QString& Msg);

 public slots:
  // Run by the constructor rather than by a signal.
  void FormCreate(QObject* Sender);
  void btnLimpaLogClick(QObject* Sender);
  void btnIniciaKantorixClick(QObject* Sender);
  void btnFinalizaKantorixClick(QObject* Sender);
  void btnAtenderClick(QObject* Sender);
  void btnDesligarClick(QObject* Sender);
  void ktx4RingDetected(Tkantorix* ASender, qint16 Port);
  void ktx4DigitDetected(Tkantorix* ASender, qint16 Port, qint16 Digit);
  void cmdFalaDinheiroClick(QObject* Sender);
  void cmdFalaDataClick(QObject* Sender);
  void cmdFalaCardinalClick(QObject* Sender);
  void cmdFalaHoraClick(QObject* Sender);
  void cmdFalaNumeroClick(QObject* Sender);
  void btnFalaArquivosClick(QObject* Sender);
  void btnReproduzirClick(QObject* Sender);
  void btnLeiaMeClick(QObject* Sender);
};

// Does not own the window; null before RunPlaylist has built it and after the event loop ends.
extern TForm1* Form1;
