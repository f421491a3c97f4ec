// SPDX-License-Identifier: BSD-3-Clause
#include "speech/DateReader.h"

#include "speech/CardinalSpeller.h"
#include "speech/DecimalText.h"
#include "speech/ReasonFormat.h"
#include "speech/RejectionTexts.h"
#include "speech/WordTables.h"

#include <algorithm>
#include <array>
#include <optional>

namespace board::speech {

namespace {

enum class Field { Day, Month, Year };

struct Layout {
  std::u16string_view format;
  std::string_view name;
  std::array<Field, 3> fields;
  std::size_t fieldCount;
};

constexpr std::array<Layout, 4> kLayouts = {{
    {u"d/m/y", "d/m/y", {Field::Day, Field::Month, Field::Year}, 3},
    {u"d/m", "d/m", {Field::Day, Field::Month, Field::Day}, 2},
    {u"m/d", "m/d", {Field::Month, Field::Day, Field::Day}, 2},
    {u"m/d/y", "m/d/y", {Field::Month, Field::Day, Field::Year}, 3},
}};

struct Month {
  std::string_view stem;
  std::string_view name;  // UTF-8, for rejection texts
  unsigned days;          // February: in a leap year
};

constexpr std::array<Month, 12> kMonths = {{
    {"janeiro", "janeiro", 31},
    {"fevereiro", "fevereiro", 29},
    {"marco", "março", 31},
    {"abril", "abril", 30},
    {"maio", "maio", 31},
    {"junho", "junho", 30},
    {"julho", "julho", 31},
    {"agosto", "agosto", 31},
    {"setembro", "setembro", 30},
    {"outubro", "outubro", 31},
    {"novembro", "novembro", 30},
    {"dezembro", "dezembro", 31},
}};

constexpr std::size_t kFebruary = 2;
constexpr std::string_view kFirstDay = "primeiro";

// Two-digit years: 69-99 are 19xx, 00-68 are 20xx.
constexpr unsigned kFirstTwoDigitYearOfLastCentury = 69;
constexpr unsigned kFirstFourDigitYear = 1000;
constexpr unsigned kLastFourDigitYear = 9999;

struct FieldNames {
  std::string_view subject;
  std::string_view ofField;
};

constexpr std::array<FieldNames, 3> kFieldNames = {{{"dia", "do dia"}, {"mês", "do mês"}, {"ano", "do ano"}}};

const FieldNames& namesOf(Field field) { return kFieldNames[static_cast<std::size_t>(field)]; }

const Layout* layoutOf(std::u16string_view format) {
  const auto found = std::find_if(kLayouts.begin(), kLayouts.end(),
                                  [format](const Layout& layout) { return layout.format == format; });
  return found == kLayouts.end() ? nullptr : &*found;
}

bool isLeapYear(unsigned year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

unsigned daysIn(std::size_t month, std::optional<unsigned> year) {
  if (month == kFebruary && year && !isLeapYear(*year)) return 28;
  return kMonths[month - 1].days;
}

struct TypedDate {
  std::string_view day, month, year;
};

// Splits the fields by the layout; the reason when their number or length is wrong.
std::optional<TypedDate> splitDate(std::string_view ascii, const Layout& layout, std::string& reason) {
  const auto slashes = static_cast<std::size_t>(std::count(ascii.begin(), ascii.end(), '/'));
  if (slashes + 1 != layout.fieldCount) {
    reason = formatReason(texts::kDateFieldCount, {std::to_string(layout.fieldCount), layout.name});
    return std::nullopt;
  }
  TypedDate typed;
  for (std::size_t i = 0; i < layout.fieldCount; ++i) {
    const std::size_t slash = ascii.find('/');
    const std::string_view digits = ascii.substr(0, slash);
    ascii.remove_prefix(slash == std::string_view::npos ? ascii.size() : slash + 1);
    const Field field = layout.fields[i];
    if (digits.empty()) {
      reason = formatReason(texts::kFieldEmpty, {namesOf(field).ofField});
      return std::nullopt;
    }
    if (field == Field::Year) {
      if (digits.size() != 2 && digits.size() != 4) {
        reason = texts::kYearDigits;
        return std::nullopt;
      }
      typed.year = digits;
    } else {
      if (digits.size() > 2) {
        reason = formatReason(texts::kFieldTooLong, {namesOf(field).ofField});
        return std::nullopt;
      }
      (field == Field::Day ? typed.day : typed.month) = digits;
    }
  }
  return typed;
}

std::string outOfRange(Field field, unsigned first, unsigned last) {
  return formatReason(texts::kFieldOutOfRange, {namesOf(field).subject, std::to_string(first), std::to_string(last)});
}

unsigned valueOf(std::string_view digits) {
  return static_cast<unsigned>(valueOfDigits(digits, kLastFourDigitYear).value_or(0));
}

}  // namespace

bool isKnownDateFormat(std::u16string_view format) { return layoutOf(format) != nullptr; }

Composition composeDate(std::string_view ascii, std::u16string_view format) {
  const Layout* layout = layoutOf(format);
  if (!layout) return rejectedBecause(std::string(texts::kUnknownDateFormat));
  std::string reason;
  const auto typed = splitDate(ascii, *layout, reason);
  if (!typed) return rejectedBecause(std::move(reason));

  const unsigned month = valueOf(typed->month);
  if (month < 1 || month > kMonths.size())
    return rejectedBecause(outOfRange(Field::Month, 1, static_cast<unsigned>(kMonths.size())));
  std::optional<unsigned> year;
  if (!typed->year.empty()) {
    year = valueOf(typed->year);
    if (typed->year.size() == 2)
      *year += *year >= kFirstTwoDigitYearOfLastCentury ? 1900 : 2000;
    else if (*year < kFirstFourDigitYear)
      return rejectedBecause(outOfRange(Field::Year, kFirstFourDigitYear, kLastFourDigitYear));
  }
  const unsigned day = valueOf(typed->day);
  const unsigned lastDay = daysIn(month, year);
  if (day < 1 || day > lastDay) {
    std::string when(kMonths[month - 1].name);
    if (year) when += " de " + std::to_string(*year);
    return rejectedBecause(formatReason(texts::kDayOutOfRange, {std::to_string(lastDay), when}));
  }

  std::vector<std::string_view> phrases;
  if (day == 1)
    phrases.push_back(kFirstDay);
  else
    appendCardinal(day, Gender::Masculine, phrases);
  phrases.push_back(words::kOf);
  phrases.push_back(kMonths[month - 1].stem);
  if (year) {
    // Day and month are one unit to a reader ("sete de setembro"); the year comes after a breath.
    phrases.push_back(kShortPause);
    phrases.push_back(words::kOf);
    appendCardinal(*year, Gender::Masculine, phrases);
  }
  return acceptedWith(std::move(phrases));
}

}  // namespace board::speech
