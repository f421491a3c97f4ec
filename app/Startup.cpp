// SPDX-License-Identifier: BSD-3-Clause
#include "Startup.h"

#include "CommandLine.h"
#include "PlaylistApplication.h"
#include "QuitOnSignals.h"
#include "uPlayList.h"

std::unique_ptr<TForm1> CreateMainWindow(PlaylistApplication& app) {
  try {
    return std::make_unique<TForm1>();
  } catch (const std::exception& error) {
    app.showException(error);
    return nullptr;
  }
}

int RunPlaylist(PlaylistApplication& app) {
  // Outlives the window, so that a signal while it closes is not the default death.
  QuitOnSignals quitOnSignals;
  auto form = CreateMainWindow(app);
  if (!form) return kExitNoLibrary;
  Form1 = form.get();
  form->show();
  const int code = PlaylistApplication::exec();
  Form1 = nullptr;
  return code;
}
