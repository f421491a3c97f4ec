// SPDX-License-Identifier: BSD-3-Clause
#include "QtTranslations.h"

#include <cstdio>

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

// Loads Qt's base catalogue for Brazilian Portuguese and installs it in the application.
// installTranslator takes no ownership, so the translator is made a child of app and lives as long
// as it. A failed load is not fatal: the translator is deleted and the program can go on.
bool InstallQtTranslations(QCoreApplication& app) {
  const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  auto* translator = new QTranslator(&app);
  if (!translator->load(QLocale(QLocale::Portuguese, QLocale::Brazil), QStringLiteral("qtbase"), QStringLiteral("_"),
                        folder)) {
    delete translator;
    std::fprintf(stderr, "Traduções do Qt (qtbase_pt_BR.qm) não encontradas em %s: os textos do Qt ficam em inglês.\n",
                 folder.toLocal8Bit().constData());
    return false;
  }
  QCoreApplication::installTranslator(translator);
  return true;
}
