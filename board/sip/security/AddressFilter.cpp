// SPDX-License-Identifier: BSD-3-Clause
#include "sip/security/AddressFilter.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <charconv>
#include <cstring>

namespace board::sip {

namespace {

bool bitsPastPrefixClear(const AllowedNetwork& n) {
  const int length = n.family == AF_INET ? 4 : 16;
  for (int bit = n.prefix_bits; bit < length * 8; ++bit)
    if (n.bytes[static_cast<std::size_t>(bit / 8)] & (0x80 >> (bit % 8))) return false;
  return true;
}

bool inside(const AllowedNetwork& n, int family, const std::uint8_t* address) {
  if (n.family != family) return false;
  const int whole = n.prefix_bits / 8;
  if (std::memcmp(n.bytes.data(), address, static_cast<std::size_t>(whole)) != 0) return false;
  const int rest = n.prefix_bits % 8;
  if (rest == 0) return true;
  const auto mask = static_cast<std::uint8_t>(0xFF << (8 - rest));
  return (n.bytes[static_cast<std::size_t>(whole)] & mask) == (address[whole] & mask);
}

}  // namespace

std::optional<AllowedNetwork> parseNetwork(std::string_view text) {
  const auto slash = text.find('/');
  const std::string address(text.substr(0, slash));
  AllowedNetwork n;
  if (inet_pton(AF_INET, address.c_str(), n.bytes.data()) == 1)
    n.family = AF_INET;
  else if (inet_pton(AF_INET6, address.c_str(), n.bytes.data()) == 1)
    n.family = AF_INET6;
  else
    return std::nullopt;
  const int maxBits = n.family == AF_INET ? 32 : 128;
  n.prefix_bits = maxBits;
  if (slash != std::string_view::npos) {
    const auto bits = text.substr(slash + 1);
    auto [end, ec] = std::from_chars(bits.data(), bits.data() + bits.size(), n.prefix_bits);
    if (bits.empty() || ec != std::errc() || end != bits.data() + bits.size() || n.prefix_bits < 0 ||
        n.prefix_bits > maxBits)
      return std::nullopt;
  }
  if (!bitsPastPrefixClear(n)) return std::nullopt;
  // An IPv4 peer is matched as IPv4, however it reached the board: so is an entry in mapped form.
  if (n.family == AF_INET6 && IN6_IS_ADDR_V4MAPPED(reinterpret_cast<const in6_addr*>(n.bytes.data()))) {
    if (n.prefix_bits < 96) return std::nullopt;
    AllowedNetwork four;
    four.family = AF_INET;
    std::memcpy(four.bytes.data(), n.bytes.data() + 12, 4);
    four.prefix_bits = n.prefix_bits - 96;
    return four;
  }
  return n;
}

std::string networkText(const AllowedNetwork& n) {
  char text[INET6_ADDRSTRLEN] = {};
  (void)inet_ntop(n.family, n.bytes.data(), text, sizeof text);
  return std::string(text) + "/" + std::to_string(n.prefix_bits);
}

bool AddressFilter::allows(const struct sockaddr* source) const {
  if (open_) return true;
  if (!source) return false;
  int family = source->sa_family;
  const std::uint8_t* address = nullptr;
  if (family == AF_INET) {
    address = reinterpret_cast<const std::uint8_t*>(&reinterpret_cast<const sockaddr_in*>(source)->sin_addr);
  } else if (family == AF_INET6) {
    const auto* six = &reinterpret_cast<const sockaddr_in6*>(source)->sin6_addr;
    address = six->s6_addr;
    if (IN6_IS_ADDR_V4MAPPED(six)) {
      family = AF_INET;
      address += 12;
    }
  } else {
    return false;
  }
  for (const auto& n : networks_)
    if (inside(n, family, address)) return true;
  return false;
}

}  // namespace board::sip
