// SPDX-License-Identifier: BSD-3-Clause
#include "G711.h"

#include <strings.h>

#include <algorithm>

#include <spandsp.h>
// spandsp's fast_convert.h may turn these into macros that break <cmath> users.
#undef lrint
#undef lrintf

namespace ktx::sip_test {

// Maps SDP encoding names to a G.711 law and converts whole buffers between 16-bit samples and
// 8-bit codes through spandsp. The law is tested once per buffer, and output has as many elements
// as input, so an empty span gives an empty vector.
std::optional<G711Law> g711LawOf(std::string_view encodingName) {
  const auto is = [&](const char* name) {
    // Lengths are compared first because a string_view need not end in a null, and so that
    // "PCMA/8000" does not match on its first four letters. Case is ignored: "pcma" matches.
    return encodingName.size() == std::char_traits<char>::length(name) &&
           strncasecmp(encodingName.data(), name, encodingName.size()) == 0;
  };
  if (is("PCMA")) return G711Law::Alaw;
  if (is("PCMU")) return G711Law::Ulaw;
  return std::nullopt;
}

std::vector<std::uint8_t> g711Encode(G711Law law, std::span<const std::int16_t> pcm) {
  std::vector<std::uint8_t> coded(pcm.size());
  if (law == G711Law::Alaw) {
    std::transform(pcm.begin(), pcm.end(), coded.begin(), [](std::int16_t s) { return linear_to_alaw(s); });
  } else {
    std::transform(pcm.begin(), pcm.end(), coded.begin(), [](std::int16_t s) { return linear_to_ulaw(s); });
  }
  return coded;
}

std::vector<std::int16_t> g711Decode(G711Law law, std::span<const std::uint8_t> coded) {
  std::vector<std::int16_t> pcm(coded.size());
  if (law == G711Law::Alaw) {
    std::transform(coded.begin(), coded.end(), pcm.begin(), [](std::uint8_t c) { return alaw_to_linear(c); });
  } else {
    std::transform(coded.begin(), coded.end(), pcm.begin(), [](std::uint8_t c) { return ulaw_to_linear(c); });
  }
  return pcm;
}

}  // namespace ktx::sip_test
