// SPDX-License-Identifier: BSD-3-Clause
// The application object: the GUI thread's event loop, the host thread the voice library
// delivers its events to, and the default handler that shows an exception escaping a handler.
#pragma once

#include <chrono>
#include <exception>
#include <functional>

#include <QApplication>

#include "KantorixHost.h"

class PlaylistApplication : public QApplication {
  Q_OBJECT

 public:
  PlaylistApplication(int& argc, char** argv);
  ~PlaylistApplication() override;

  static PlaylistApplication* instance();

  // Callable from any thread; tasks run on the GUI thread, in the order posted.
  void post(std::function<void()> task);
  // On the GUI thread, while a call into the voice library waits: its events but the user's
  // input (which could call into what is waiting) for about `slice`; false once the program is
  // quitting.
  static bool runEventsFor(std::chrono::milliseconds slice);
  bool notify(QObject* receiver, QEvent* event) override;

  // Runs a handler; an exception that escapes it is shown, and the program goes on.
  void runHandler(const std::function<void()>& handler);
  // Error box with the message, also written to stderr.
  void showException(const std::exception& error);

  // The platform's default title: the executable's name up to its first dot, every letter after
  // the first in lower case ("playlist" stays "playlist").
  static QString defaultTitle(const QString& executablePath);

 private:
  KantorixHost kantorixHost_;
};
