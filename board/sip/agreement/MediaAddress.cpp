// SPDX-License-Identifier: BSD-3-Clause
#include "sip/agreement/MediaAddress.h"

#include <ifaddrs.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>

#include "sip/security/AddressFilter.h"
#include "sip/signalling/ListeningAddresses.h"

namespace board::sip {

namespace {

// RFC 1918, RFC 3927, RFC 4193, RFC 4291: who can only be on our side of a router.
constexpr std::array<std::string_view, 8> kLocalRanges = {"127.0.0.0/8",    "10.0.0.0/8",     "172.16.0.0/12",
                                                          "192.168.0.0/16", "169.254.0.0/16", "::1/128",
                                                          "fe80::/10",      "fc00::/7"};

// The network an interface's address and mask make, or none when it has no mask of its family.
std::optional<AllowedNetwork> networkOf(const struct ifaddrs& ifa) {
  if (!ifa.ifa_addr || !ifa.ifa_netmask || ifa.ifa_addr->sa_family != ifa.ifa_netmask->sa_family) return std::nullopt;
  AllowedNetwork n;
  n.family = ifa.ifa_addr->sa_family;
  const std::uint8_t* address = nullptr;
  const std::uint8_t* mask = nullptr;
  std::size_t length = 0;
  if (n.family == AF_INET) {
    address = reinterpret_cast<const std::uint8_t*>(&reinterpret_cast<const sockaddr_in*>(ifa.ifa_addr)->sin_addr);
    mask = reinterpret_cast<const std::uint8_t*>(&reinterpret_cast<const sockaddr_in*>(ifa.ifa_netmask)->sin_addr);
    length = 4;
  } else if (n.family == AF_INET6) {
    address = reinterpret_cast<const sockaddr_in6*>(ifa.ifa_addr)->sin6_addr.s6_addr;
    mask = reinterpret_cast<const sockaddr_in6*>(ifa.ifa_netmask)->sin6_addr.s6_addr;
    length = 16;
  } else {
    return std::nullopt;
  }
  for (std::size_t i = 0; i < length; ++i) {
    n.bytes[i] = static_cast<std::uint8_t>(address[i] & mask[i]);
    n.prefix_bits += __builtin_popcount(mask[i]);
  }
  return n;
}

bool onHostNetwork(const struct sa& caller) {
  struct ifaddrs* all = nullptr;
  if (::getifaddrs(&all) != 0) return false;
  std::vector<AllowedNetwork> networks;
  for (const struct ifaddrs* ifa = all; ifa; ifa = ifa->ifa_next)
    if (auto n = networkOf(*ifa)) networks.push_back(*n);
  ::freeifaddrs(all);
  return AddressFilter(std::move(networks)).allows(&caller.u.sa);
}

// The source address the host would use towards `remote`: a connected UDP socket sends nothing.
std::optional<struct sa> routeSource(const struct sa& remote) {
  const int fd = ::socket(sa_af(&remote), SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  struct sa source;
  sa_init(&source, sa_af(&remote));
  std::optional<struct sa> found;
  if (::connect(fd, &remote.u.sa, remote.len) == 0 && ::getsockname(fd, &source.u.sa, &source.len) == 0) found = source;
  ::close(fd);
  return found;
}

}  // namespace

std::optional<struct sa> boardMediaAddress(int family, const struct sa& arrival, const struct sa& remote,
                                           const SipSettings& settings) {
  struct sa local = arrival;
  sa_set_port(&local, 0);
  if (family == AF_UNSPEC || sa_af(&arrival) == family) return local;
  std::vector<struct sa> addresses;
  std::string why;
  if (!listeningAddresses(settings.address, 0, addresses, why)) return std::nullopt;
  std::erase_if(addresses, [&](const struct sa& a) { return sa_af(&a) != family; });
  if (addresses.empty()) return std::nullopt;
  if (sa_isset(&remote, SA_ADDR) && sa_af(&remote) == family) {
    if (const auto source = routeSource(remote)) {
      const auto chosen = std::find_if(addresses.begin(), addresses.end(),
                                       [&](const struct sa& a) { return sa_cmp(&a, &*source, SA_ADDR); });
      if (chosen != addresses.end()) return *chosen;
    }
  }
  return addresses.front();  // loopback ones come last
}

const std::vector<AllowedNetwork>& defaultLocalNetworks() {
  static const std::vector<AllowedNetwork> networks = [] {
    std::vector<AllowedNetwork> out;
    for (auto range : kLocalRanges) out.push_back(*parseNetwork(range));
    return out;
  }();
  return networks;
}

bool isLocalCaller(const struct sa& caller, const SipSettings& settings) {
  if (settings.localNetworks) return AddressFilter(*settings.localNetworks).allows(&caller.u.sa);
  return AddressFilter(defaultLocalNetworks()).allows(&caller.u.sa) || onHostNetwork(caller);
}

}  // namespace board::sip
