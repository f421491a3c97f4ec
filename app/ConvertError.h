// SPDX-License-Identifier: BSD-3-Clause
// A text that is not the number a field must hold.
#pragma once

#include <stdexcept>

#include <QString>

class EConvertError : public std::runtime_error {
 public:
  explicit EConvertError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

// Decimal text with an optional sign and surrounding blanks. Anything else, and a number
// outside the 16-bit signed range a port travels in, throws EConvertError naming the text.
qint16 StrToPort(const QString& text);
