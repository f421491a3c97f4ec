// SPDX-License-Identifier: BSD-3-Clause
// The sixteen DTMF keys (ITU-T Q.23) and the values the board reports for them.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace board {

inline constexpr std::array<char, 16> kDtmfSymbols = {'0', '1', '2', '3', '4', '5', '6', '7',
                                                      '8', '9', '*', '#', 'A', 'B', 'C', 'D'};

// '0'-'9' -> 0-9, '*' -> 10, '#' -> 11, 'A'-'D' -> 12-15 (lower case accepted).
constexpr std::optional<int> dtmfValueOf(char symbol) {
  if (symbol >= 'a' && symbol <= 'd') symbol = static_cast<char>(symbol - 'a' + 'A');
  for (std::size_t i = 0; i < kDtmfSymbols.size(); ++i)
    if (kDtmfSymbols[i] == symbol) return static_cast<int>(i);
  return std::nullopt;
}

constexpr std::optional<char> dtmfSymbolOf(int value) {
  if (value < 0 || value >= static_cast<int>(kDtmfSymbols.size())) return std::nullopt;
  return kDtmfSymbols[static_cast<std::size_t>(value)];
}

// A set of keys as a bit mask over their values; nullopt when the text holds a non-key.
using DtmfMask = unsigned;
constexpr std::optional<DtmfMask> dtmfMaskOf(std::string_view symbols) {
  DtmfMask mask = 0;
  for (char c : symbols) {
    auto v = dtmfValueOf(c);
    if (!v) return std::nullopt;
    mask |= 1u << *v;
  }
  return mask;
}

}  // namespace board
