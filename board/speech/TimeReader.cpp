// SPDX-License-Identifier: BSD-3-Clause
#include "speech/TimeReader.h"

#include "speech/CardinalSpeller.h"
#include "speech/DecimalText.h"
#include "speech/ReasonFormat.h"
#include "speech/RejectionTexts.h"
#include "speech/WordTables.h"

#include <array>
#include <optional>

namespace board::speech {

namespace {

struct Part {
  std::string_view subject;  // for rejection texts
  std::string_view ofField;
  std::size_t minDigits;
  unsigned largest;
  Gender gender;
  std::string_view one;
  std::string_view many;
  bool spokenWhenZero;
};

constexpr std::array<Part, 3> kParts = {{
    {"hora", "da hora", 1, 23, Gender::Feminine, "hora", "horas", true},
    {"minutos", "dos minutos", 2, 59, Gender::Masculine, "minuto", "minutos", false},
    {"segundos", "dos segundos", 2, 59, Gender::Masculine, "segundo", "segundos", false},
}};

constexpr std::size_t kMaxDigits = 2;
constexpr std::size_t kLeastParts = 2;

// The typed value of each part; the reason when the layout or a value is wrong.
std::optional<std::array<unsigned, kParts.size()>> readParts(std::string_view ascii, std::size_t& count,
                                                             std::string& reason) {
  std::array<unsigned, kParts.size()> values{};
  count = 0;
  while (true) {
    const std::size_t colon = ascii.find(':');
    if (count == kParts.size()) {
      reason = texts::kTimeLayout;
      return std::nullopt;
    }
    const Part& part = kParts[count];
    const std::string_view digits = ascii.substr(0, colon);
    if (digits.empty()) {
      reason = formatReason(texts::kFieldEmpty, {part.ofField});
      return std::nullopt;
    }
    if (digits.size() > kMaxDigits) {
      reason =
          formatReason(part.minDigits == kMaxDigits ? texts::kFieldNotTwoDigits : texts::kFieldTooLong, {part.ofField});
      return std::nullopt;
    }
    if (digits.size() < part.minDigits) {
      reason = formatReason(texts::kFieldNotTwoDigits, {part.ofField});
      return std::nullopt;
    }
    values[count] = static_cast<unsigned>(valueOfDigits(digits, 99).value_or(0));
    if (values[count] > part.largest) {
      reason = formatReason(texts::kFieldOutOfRange, {part.subject, "0", std::to_string(part.largest)});
      return std::nullopt;
    }
    ++count;
    if (colon == std::string_view::npos) break;
    ascii.remove_prefix(colon + 1);
  }
  if (count < kLeastParts) {
    reason = texts::kTimeLayout;
    return std::nullopt;
  }
  return values;
}

}  // namespace

Composition composeTime(std::string_view ascii) {
  std::size_t count = 0;
  std::string reason;
  const auto values = readParts(ascii, count, reason);
  if (!values) return rejectedBecause(std::move(reason));

  std::array<std::vector<std::string_view>, kParts.size()> spoken;
  std::size_t spokenCount = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const Part& part = kParts[i];
    const unsigned value = (*values)[i];
    if (value == 0 && !part.spokenWhenZero) continue;
    std::vector<std::string_view>& partWords = spoken[spokenCount++];
    appendCardinal(value, part.gender, partWords);
    // "zero hora": zero takes the singular here.
    partWords.push_back(value <= 1 ? part.one : part.many);
  }
  std::vector<std::string_view> phrases;
  for (std::size_t i = 0; i < spokenCount; ++i) {
    if (i > 0) phrases.push_back(i + 1 == spokenCount ? words::kAnd : kShortPause);
    phrases.insert(phrases.end(), spoken[i].begin(), spoken[i].end());
  }
  return acceptedWith(std::move(phrases));
}

}  // namespace board::speech
