// SPDX-License-Identifier: BSD-3-Clause
#include "ProgramFolder.h"

#include <QCoreApplication>

// Keeps the path up to and including its last slash: /opt/app/playlist gives /opt/app/. Without a
// slash, lastIndexOf gives -1 and the result is empty.
QString ProgramFolder() {
  const QString executable = QCoreApplication::applicationFilePath();
  return executable.left(executable.lastIndexOf(QLatin1Char('/')) + 1);
}
