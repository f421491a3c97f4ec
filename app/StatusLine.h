// SPDX-License-Identifier: BSD-3-Clause
// One line of the status log: "port> h:m:s:ms -> message", no number padded.
#pragma once

#include <QString>
#include <QTime>

QString formatStatusLine(qint32 port, const QTime& time, const QString& message);
