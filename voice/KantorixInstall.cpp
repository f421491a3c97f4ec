#include "KantorixInstall.h"

#include <QCoreApplication>
#include <QDir>

namespace kantorix_install {

QString libraryFolder() {
  QDir prefix(QCoreApplication::applicationDirPath());
  prefix.cdUp();
  return QDir::cleanPath(prefix.absoluteFilePath(QStringLiteral("share/kantorix4")));
}

QString stockSigFolder() { return libraryFolder() + QStringLiteral("/StockSigs/"); }

QByteArray defaultControlData() {
  return "StockSigs=" + stockSigFolder().toUtf8() + "\nLibrary=" + libraryFolder().toUtf8() + "\n";
}

}  // namespace kantorix_install
