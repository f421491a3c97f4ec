// SPDX-License-Identifier: BSD-3-Clause
#include "speech/CardinalSpeller.h"

#include "speech/Composition.h"
#include "speech/WordTables.h"

#include <array>

namespace board::speech {

namespace {

struct Scale {
  std::uint64_t size;
  std::string_view one;   // after a group worth one
  std::string_view many;  // after any other group
  bool saysOne;           // "um milhão", but "mil", never "um mil"
  bool followsGender;     // "duzentas mil", but "dois milhões"
};

constexpr std::array<Scale, 4> kScales = {{
    {1'000'000'000, "bilhao", "bilhoes", true, false},
    {1'000'000, "milhao", "milhoes", true, false},
    {1'000, "mil", "mil", false, true},
    {1, "", "", true, true},
}};

std::string_view unitStem(std::uint64_t unit, Gender gender) {
  return gender == Gender::Feminine ? words::kFeminineUnits[unit] : words::kUnits[unit];
}

// A group of three digits, 1..999; "e" joins hundreds, tens and units inside it.
void appendGroup(std::uint64_t group, Gender gender, std::vector<std::string_view>& out) {
  if (group == 100) {
    out.push_back(words::kHundred);
    return;
  }
  const std::uint64_t hundreds = group / 100;
  const std::uint64_t belowHundred = group % 100;
  if (hundreds != 0) {
    out.push_back(gender == Gender::Feminine ? words::kFeminineHundreds[hundreds] : words::kHundreds[hundreds]);
    if (belowHundred != 0) out.push_back(words::kAnd);
  }
  if (belowHundred == 0) return;
  if (belowHundred < words::kUnits.size()) {
    out.push_back(unitStem(belowHundred, gender));
    return;
  }
  out.push_back(words::kTens[belowHundred / 10]);
  if (belowHundred % 10 != 0) {
    out.push_back(words::kAnd);
    out.push_back(unitStem(belowHundred % 10, gender));
  }
}

bool joinsWithAnd(std::uint64_t group) { return group < 100 || group % 100 == 0; }

}  // namespace

void appendCardinal(std::uint64_t value, Gender gender, std::vector<std::string_view>& out) {
  if (value == 0) {
    out.push_back(words::kUnits[0]);
    return;
  }
  std::array<std::uint64_t, kScales.size()> groups{};
  std::size_t lastNonZero = 0;
  for (std::size_t i = 0; i < kScales.size(); ++i) {
    groups[i] = value / kScales[i].size % 1000;
    if (groups[i] != 0) lastNonZero = i;
  }
  bool spokeAGroup = false;
  for (std::size_t i = 0; i < kScales.size(); ++i) {
    const std::uint64_t group = groups[i];
    if (group == 0) continue;
    const Scale& scale = kScales[i];
    const bool joinedWithAnd = spokeAGroup && i == lastNonZero && joinsWithAnd(group);
    if (joinedWithAnd) out.push_back(words::kAnd);
    if (spokeAGroup && !joinedWithAnd && value >= kSmallestPhrasedCardinal) out.push_back(kShortPause);
    if (group != 1 || scale.saysOne) appendGroup(group, scale.followsGender ? gender : Gender::Masculine, out);
    if (!scale.one.empty()) out.push_back(group == 1 ? scale.one : scale.many);
    spokeAGroup = true;
  }
}

}  // namespace board::speech
