// SPDX-License-Identifier: BSD-3-Clause
#include "PlaylistApplication.h"

#include <cstdio>

#include <QEventLoop>
#include <QFileInfo>
#include <QMessageBox>
#include <QTimer>

#include "QtTranslations.h"

PlaylistApplication::PlaylistApplication(int& argc, char** argv)
    : QApplication(argc, argv),
      kantorixHost_([this](std::function<void()> task) { post(std::move(task)); },
                    [](std::chrono::milliseconds slice) { return runEventsFor(slice); }) {
  setApplicationName(defaultTitle(applicationFilePath()));
  // The menu entry's id: docks and Wayland compositors group the window under that entry.
  setDesktopFileName(QStringLiteral(KTX_APP_ID));
  InstallQtTranslations(*this);
}

PlaylistApplication::~PlaylistApplication() = default;

bool PlaylistApplication::runEventsFor(std::chrono::milliseconds slice) {
  constexpr int kSliceOver = 1;
  QEventLoop loop;
  QTimer::singleShot(slice, &loop, [&loop] { loop.exit(kSliceOver); });
  // Ended otherwise, or refused at once, only when the program is quitting.
  return loop.exec(QEventLoop::ExcludeUserInputEvents) == kSliceOver;
}

PlaylistApplication* PlaylistApplication::instance() { return qobject_cast<PlaylistApplication*>(qApp); }

void PlaylistApplication::post(std::function<void()> task) {
  QMetaObject::invokeMethod(this, std::move(task), Qt::QueuedConnection);
}

bool PlaylistApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& error) {
    showException(error);
  } catch (...) {
    showException(std::runtime_error("Erro desconhecido"));
  }
  return false;
}

void PlaylistApplication::runHandler(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const std::exception& error) {
    showException(error);
  }
}

void PlaylistApplication::showException(const std::exception& error) {
  const QString message = QString::fromUtf8(error.what());
  std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
  QMessageBox::critical(activeWindow(), applicationName(), message);
}

QString PlaylistApplication::defaultTitle(const QString& executablePath) {
  QString name = QFileInfo(executablePath).fileName();
  name = name.left(name.indexOf(QLatin1Char('.')) < 0 ? name.size() : name.indexOf(QLatin1Char('.')));
  if (name.isEmpty()) return name;
  return name.left(1) + name.mid(1).toLower();
}
