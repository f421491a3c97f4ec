// SPDX-License-Identifier: BSD-3-Clause
#include "CommandLine.h"
#include "PlaylistApplication.h"
#include "Startup.h"
#include "driver/KantorixRegistration.h"

int main(int argc, char** argv) {
  const QStringList arguments = ArgumentsOf(argc, argv);
  if (const auto answer = AnswerWithoutWindow(arguments)) return PrintAnswer(*answer);
  if (const auto answer = RefuseWithoutDisplay(arguments, [](const char* name) { return qEnvironmentVariable(name); }))
    return PrintAnswer(*answer);
  // The voice library installed beside the program.
  board::driver::registerKantorixInProcess();
  PlaylistApplication app(argc, argv);
  if (const auto answer = RefuseLeftoverArguments(PlaylistApplication::arguments())) return PrintAnswer(*answer);
  return RunPlaylist(app);
}
