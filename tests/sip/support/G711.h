// SPDX-License-Identifier: BSD-3-Clause
// G.711 A-law and mu-law for the caller's RTP, by spandsp, so the test's side of the wire
// shares no code with the board's.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace ktx::sip_test {

enum class G711Law { Alaw, Ulaw };

// The law of an SDP encoding name ("PCMA", "PCMU"), none for other codecs.
std::optional<G711Law> g711LawOf(std::string_view encodingName);

std::vector<std::uint8_t> g711Encode(G711Law law, std::span<const std::int16_t> pcm);
std::vector<std::int16_t> g711Decode(G711Law law, std::span<const std::uint8_t> coded);

}  // namespace ktx::sip_test
