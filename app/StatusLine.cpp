// SPDX-License-Identifier: BSD-3-Clause
#include "StatusLine.h"

// Nothing is padded: port 1 at 09:05:03.007 with "Ring" gives "1> 9:5:3:7 -> Ring".
QString formatStatusLine(qint32 port, const QTime& time, const QString& message) {
  return QString::number(port) + QLatin1String("> ") + QString::number(time.hour()) + QLatin1Char(':') +
         QString::number(time.minute()) + QLatin1Char(':') + QString::number(time.second()) + QLatin1Char(':') +
         QString::number(time.msec()) + QLatin1String(" -> ") + message;
}
