// SPDX-License-Identifier: BSD-3-Clause
// How long each RTP packet of a call's audio lasts (RFC 4566 6, a=ptime and a=maxptime; RFC 3551
// 4.5 for G.711). The board packs 10, 20, 30 or 40 ms into a packet; the media thread still runs
// on its 20 ms frame, so a packet may take half a frame or gather two. Plain data.
#pragma once

#include <optional>
#include <string_view>

namespace board::sip {

inline constexpr int kDefaultPtime_ms = 20;  // RFC 3551's for G.711, and our frame
inline constexpr int kShortestPtime_ms = 10;
inline constexpr int kLongestPtime_ms = 40;

// The packet length to send with, given the far end's a=ptime and a=maxptime (each absent:
// none said): the longest we pack that is no longer than either, 20 ms when neither is said.
int choosePtime(std::optional<int> ptime_ms, std::optional<int> maxptime_ms);

// A whole number of milliseconds from an attribute's value ("30", "20.0"); none when it is not one.
std::optional<int> ptimeValue(const char* value);

}  // namespace board::sip
