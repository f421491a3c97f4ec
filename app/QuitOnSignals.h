// SPDX-License-Identifier: BSD-3-Clause
// SIGTERM, SIGINT and SIGHUP end the program as closing the window does: the event loop ends and
// the window goes, the voice library with it, so the board stops, recordings are closed with a
// right header and the far-end socket is removed. The handler only writes to a pipe; the GUI
// thread does the rest. One at a time; GUI thread.
#pragma once

#include <array>
#include <csignal>

#include <QObject>

class QSocketNotifier;

class QuitOnSignals : public QObject {
  Q_OBJECT

 public:
  explicit QuitOnSignals(QObject* parent = nullptr);
  // Puts the handlers that were there back.
  ~QuitOnSignals() override;
  QuitOnSignals(const QuitOnSignals&) = delete;
  QuitOnSignals& operator=(const QuitOnSignals&) = delete;

  static constexpr std::array<int, 3> kSignals = {SIGTERM, SIGINT, SIGHUP};

 private:
  void received();

  std::array<int, 2> pipe_{-1, -1};
  QSocketNotifier* notifier_ = nullptr;
  std::array<struct sigaction, kSignals.size()> previous_{};
};
