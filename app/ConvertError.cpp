// SPDX-License-Identifier: BSD-3-Clause
#include "ConvertError.h"

#include <limits>

#include <QRegularExpression>

// Checks the shape of the text with a pattern, then its size by parsing it as 64 bits and
// comparing with the qint16 limits. " -5 " gives -5, while "40000" fits the pattern but fails the
// range test.
qint16 StrToPort(const QString& text) {
  static const QRegularExpression decimal(QStringLiteral("^\\s*[+-]?[0-9]+\\s*$"));
  const auto invalid = [&] { return EConvertError(QStringLiteral("'%1' não é um número inteiro válido").arg(text)); };
  if (!decimal.match(text).hasMatch()) throw invalid();
  bool ok = false;
  const qlonglong value = text.trimmed().toLongLong(&ok);
  // Digits that overflow even 64 bits give the value 0, which is within range, so ok has to be
  // tested as well.
  if (!ok || value < std::numeric_limits<qint16>::min() || value > std::numeric_limits<qint16>::max()) throw invalid();
  return static_cast<qint16>(value);
}
