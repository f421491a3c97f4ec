#include "sip/G711.h"

#include <spandsp.h>

namespace board::sip {

const CodecInfo& codecInfo(Codec codec) {
  for (const auto& info : kCodecs)
    if (info.codec == codec) return info;
  return kCodecs[0];
}

void encodeG711(Codec codec, std::span<const Sample> in, std::span<std::uint8_t> out) {
  const std::size_t n = std::min(in.size(), out.size());
  if (codec == Codec::Pcma)
    for (std::size_t i = 0; i < n; ++i) out[i] = linear_to_alaw(in[i]);
  else
    for (std::size_t i = 0; i < n; ++i) out[i] = linear_to_ulaw(in[i]);
}

void decodeG711(Codec codec, std::span<const std::uint8_t> in, std::span<Sample> out) {
  const std::size_t n = std::min(in.size(), out.size());
  if (codec == Codec::Pcma)
    for (std::size_t i = 0; i < n; ++i) out[i] = alaw_to_linear(in[i]);
  else
    for (std::size_t i = 0; i < n; ++i) out[i] = ulaw_to_linear(in[i]);
}

}  // namespace board::sip
