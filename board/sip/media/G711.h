// SPDX-License-Identifier: BSD-3-Clause
// G.711 (ITU-T G.711) A-law and mu-law for RTP payloads, through spandsp.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "audio/AudioFormat.h"
#include "sip/settings/SipSettings.h"

namespace board::sip {

struct CodecInfo {
  Codec codec;
  std::string_view rtpName;  // as SDP names it
  int staticPayloadType;     // RFC 3551
};

inline constexpr CodecInfo kCodecs[] = {{Codec::Pcma, "PCMA", 8}, {Codec::Pcmu, "PCMU", 0}};

const CodecInfo& codecInfo(Codec codec);

// Builds the tables the conversions use, so the first call on the media thread finds them made.
void prepareG711();

// One byte per sample each way.
void encodeG711(Codec codec, std::span<const Sample> in, std::span<std::uint8_t> out);
void decodeG711(Codec codec, std::span<const std::uint8_t> in, std::span<Sample> out);

}  // namespace board::sip
