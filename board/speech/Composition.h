// SPDX-License-Identifier: BSD-3-Clause
// What the grammar makes of one typed value: the phrases to play, or why nothing is played.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace board::speech {

// The order follows the voice library's item kinds 1-5.
enum class ValueKind { Money, Date, Time, Cardinal, Number };

// Not a file: the player inserts a short silence.
inline constexpr std::string_view kShortPause = ",";

struct Composition {
  bool accepted = false;
  std::vector<std::string_view> phrases;  // stems of the phrase table, or kShortPause; empty when rejected
  std::string reason;                     // when rejected: why, in Portuguese (UTF-8)
};

inline Composition acceptedWith(std::vector<std::string_view> phrases) {
  return Composition{true, std::move(phrases), {}};
}

inline Composition rejectedBecause(std::string reason) { return Composition{false, {}, std::move(reason)}; }

}  // namespace board::speech
