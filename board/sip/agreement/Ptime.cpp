// SPDX-License-Identifier: BSD-3-Clause
#include "sip/agreement/Ptime.h"

#include <array>
#include <charconv>
#include <cstring>

namespace board::sip {

namespace {
constexpr std::array<int, 4> kPtimes_ms = {10, 20, 30, 40};  // whole 10 ms of 8 kHz G.711: 80 bytes each
}  // namespace

int choosePtime(std::optional<int> ptime_ms, std::optional<int> maxptime_ms) {
  int limit_ms = ptime_ms.value_or(kDefaultPtime_ms);
  if (maxptime_ms && *maxptime_ms < limit_ms) limit_ms = *maxptime_ms;
  int chosen_ms = kPtimes_ms.front();  // shorter than we pack: the shortest we do
  for (int p : kPtimes_ms)
    if (p <= limit_ms) chosen_ms = p;
  return chosen_ms;
}

std::optional<int> ptimeValue(const char* value) {
  if (!value) return std::nullopt;
  const char* end = value + std::strlen(value);
  int ms = 0;
  auto [past, ec] = std::from_chars(value, end, ms);
  if (ec != std::errc() || ms <= 0) return std::nullopt;
  // Fractions are allowed (RFC 4566 gives none, some phones write "20.0"): the whole part counts.
  if (past != end && *past != '.') return std::nullopt;
  return ms;
}

}  // namespace board::sip
