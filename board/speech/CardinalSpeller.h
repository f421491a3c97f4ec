// SPDX-License-Identifier: BSD-3-Clause
// Whole numbers in words, Brazilian Portuguese: groups of three digits, mil / milhão / bilhão,
// and "e" between groups only before the last one when that one is below 100 or whole hundreds.
// A number of five digits or more is phrased as a reader breathes it: a short pause after each
// scale word that a group follows without "e" ("um milhão, duzentos mil").
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace board::speech {

enum class Gender { Masculine, Feminine };

inline constexpr std::uint64_t kLargestCardinal = 999'999'999'999;
// Up to four digits a number is said in one breath ("mil duzentos e trinta e quatro").
inline constexpr std::uint64_t kSmallestPhrasedCardinal = 10'000;

// Appends the stems of `value` (0..kLargestCardinal) to `out`. Feminine reaches the units and the
// thousands ("duzentas mil"); millions and billions stay masculine, like the nouns.
void appendCardinal(std::uint64_t value, Gender gender, std::vector<std::string_view>& out);

}  // namespace board::speech
