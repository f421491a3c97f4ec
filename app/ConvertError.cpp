// SPDX-License-Identifier: BSD-3-Clause
#include "ConvertError.h"

#include <limits>

#include <QRegularExpression>

namespace {

// Printable Latin-1 reads as itself between the quotes; anything else (a right-to-left mark, an
// emoji, a control character) is named by its code point, as the board names it in a value.
bool readsAsItself(char32_t c) { return (c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xFF); }

QString unreadableCharacter(const QString& text) {
  for (qsizetype i = 0; i < text.size(); ++i) {
    char32_t c = text[i].unicode();
    if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
      c = QChar::surrogateToUcs4(text[i], text[i + 1]);
    if (!readsAsItself(c))
      return QStringLiteral(": caractere inválido U+") +
             QString::number(static_cast<uint>(c), 16).toUpper().rightJustified(4, QLatin1Char('0')) +
             QStringLiteral(" na posição ") + QString::number(i + 1);
  }
  return {};
}

}  // namespace

qint16 StrToPort(const QString& text) {
  static const QRegularExpression decimal(QStringLiteral("^\\s*[+-]?[0-9]+\\s*$"));
  const auto invalid = [&] {
    return EConvertError(QStringLiteral("'%1' não é um número inteiro válido").arg(text) + unreadableCharacter(text));
  };
  if (!decimal.match(text).hasMatch()) throw invalid();
  bool ok = false;
  const qlonglong value = text.trimmed().toLongLong(&ok);
  if (!ok || value < std::numeric_limits<qint16>::min() || value > std::numeric_limits<qint16>::max()) throw invalid();
  return static_cast<qint16>(value);
}
