#include "ProgramFolder.h"

#include <QCoreApplication>

QString folderOf(const QString& executablePath) {
  return executablePath.left(executablePath.lastIndexOf(QLatin1Char('/')) + 1);
}

QString ProgramFolder() { return folderOf(QCoreApplication::applicationFilePath()); }
