// SPDX-License-Identifier: BSD-3-Clause
// The DTMF keypad of ITU-T Q.23: each key's low-group and high-group frequencies.
#pragma once

#include <array>
#include <cstddef>
#include <optional>

namespace board::dtmf {

struct KeyFrequencies {
  char symbol;
  double low_hz;
  double high_hz;
};

inline constexpr std::array<KeyFrequencies, 16> kKeypad = {{
    {'1', 697, 1209},
    {'2', 697, 1336},
    {'3', 697, 1477},
    {'A', 697, 1633},
    {'4', 770, 1209},
    {'5', 770, 1336},
    {'6', 770, 1477},
    {'B', 770, 1633},
    {'7', 852, 1209},
    {'8', 852, 1336},
    {'9', 852, 1477},
    {'C', 852, 1633},
    {'*', 941, 1209},
    {'0', 941, 1336},
    {'#', 941, 1477},
    {'D', 941, 1633},
}};

inline constexpr std::size_t kGroupSize = 4;

// Row r pairs the r-th low-group tone with each high-group tone; column c the c-th high-group tone.
constexpr const KeyFrequencies& keyAt(std::size_t row, std::size_t column) {
  return kKeypad[row * kGroupSize + column];
}

constexpr std::optional<KeyFrequencies> keyFrequencies(char symbol) {
  for (const auto& key : kKeypad)
    if (key.symbol == symbol) return key;
  return std::nullopt;
}

}  // namespace board::dtmf
