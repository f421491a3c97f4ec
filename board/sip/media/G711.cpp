// SPDX-License-Identifier: BSD-3-Clause
#include "sip/media/G711.h"

#include <spandsp.h>

#include <array>
#include <limits>

namespace board::sip {

namespace {

// spandsp's conversions, tabled once: the media thread encodes every frame of every call.
struct Tables {
  std::array<std::uint8_t, 65536> alawOf{};
  std::array<std::uint8_t, 65536> ulawOf{};
  std::array<Sample, 256> linearOfAlaw{};
  std::array<Sample, 256> linearOfUlaw{};

  Tables() {
    for (int s = std::numeric_limits<Sample>::min(); s <= std::numeric_limits<Sample>::max(); ++s) {
      alawOf[static_cast<std::uint16_t>(s)] = linear_to_alaw(s);
      ulawOf[static_cast<std::uint16_t>(s)] = linear_to_ulaw(s);
    }
    for (int code = 0; code < 256; ++code) {
      linearOfAlaw[static_cast<std::size_t>(code)] = alaw_to_linear(static_cast<std::uint8_t>(code));
      linearOfUlaw[static_cast<std::size_t>(code)] = ulaw_to_linear(static_cast<std::uint8_t>(code));
    }
  }
};

const Tables& tables() {
  static const Tables t;
  return t;
}

}  // namespace

void prepareG711() { (void)tables(); }

const CodecInfo& codecInfo(Codec codec) {
  for (const auto& info : kCodecs)
    if (info.codec == codec) return info;
  return kCodecs[0];
}

void encodeG711(Codec codec, std::span<const Sample> in, std::span<std::uint8_t> out) {
  const auto& table = codec == Codec::Pcma ? tables().alawOf : tables().ulawOf;
  const std::size_t n = std::min(in.size(), out.size());
  for (std::size_t i = 0; i < n; ++i) out[i] = table[static_cast<std::uint16_t>(in[i])];
}

void decodeG711(Codec codec, std::span<const std::uint8_t> in, std::span<Sample> out) {
  const auto& table = codec == Codec::Pcma ? tables().linearOfAlaw : tables().linearOfUlaw;
  const std::size_t n = std::min(in.size(), out.size());
  for (std::size_t i = 0; i < n; ++i) out[i] = table[in[i]];
}

}  // namespace board::sip
