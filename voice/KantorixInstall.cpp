// SPDX-License-Identifier: BSD-3-Clause
#include "KantorixInstall.h"

#include <QCoreApplication>
#include <QDir>

namespace kantorix_install {

// Derives the library's folders from the running program's location, then builds the component's
// initial state from them as key=value lines.
QString libraryFolder() {
  const QDir program(QCoreApplication::applicationDirPath());
  // cleanPath folds any ".." and drops a trailing separator, so stockSigFolder() adds its own.
  return QDir::cleanPath(program.absoluteFilePath(QStringLiteral(KTX_LIBRARY_FROM_PROGRAM)));
}

QString stockSigFolder() { return libraryFolder() + QStringLiteral("/StockSigs/"); }

QByteArray defaultControlData() {
  return "StockSigs=" + stockSigFolder().toUtf8() + "\nLibrary=" + libraryFolder().toUtf8() + "\n";
}

}  // namespace kantorix_install
