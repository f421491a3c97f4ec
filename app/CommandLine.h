// SPDX-License-Identifier: BSD-3-Clause
// The program's own options. --help and --version are answered before the application object
// exists, so they need no display; what is left once Qt has taken its own options is a usage error.
#pragma once

#include <optional>

#include <QString>
#include <QStringList>

// The exit codes, as the help tells them.
inline constexpr int kExitWindowClosed = 0;
inline constexpr int kExitNoLibrary = 1;
inline constexpr int kExitUsage = 2;
// Standard output that could not be written: the program failed its work, as without a library.
inline constexpr int kExitOutputFailed = 1;

// Printed instead of opening the window.
struct CommandLineAnswer {
  int exitCode = kExitWindowClosed;
  QString text;
  bool onStandardError = false;
};

// Before QApplication: the help or the version when asked for; Qt's options are left alone.
std::optional<CommandLineAnswer> AnswerWithoutWindow(const QStringList& arguments);
// Before QApplication: with no display and no platform asked for, Qt would abort in English; the
// operator is told in Portuguese what to do instead. `environment` gives a variable's value.
std::optional<CommandLineAnswer> RefuseWithoutDisplay(const QStringList& arguments,
                                                      QString (*environment)(const char* name));
// After QApplication took out the options it knows: anything else is refused.
std::optional<CommandLineAnswer> RefuseLeftoverArguments(const QStringList& arguments);

QString PlaylistUsageText();
QString PlaylistVersionText();

QStringList ArgumentsOf(int argc, char** argv);
// Prints the answer and gives its exit code.
int PrintAnswer(const CommandLineAnswer& answer);
