// SPDX-License-Identifier: BSD-3-Clause
#include "sip/security/CallerFilter.h"

#include <netdb.h>
#include <netinet/in.h>

#include <cstring>

namespace board::sip {

namespace {

AllowedNetwork hostNetwork(const struct sockaddr* address) {
  AllowedNetwork n;
  n.family = address->sa_family;
  if (n.family == AF_INET) {
    std::memcpy(n.bytes.data(), &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, 4);
    n.prefix_bits = 32;
  } else {
    std::memcpy(n.bytes.data(), &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, 16);
    n.prefix_bits = 128;
  }
  return n;
}

void addResolved(const std::string& host, std::vector<AllowedNetwork>& out) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  if (host.empty() || ::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0) return;
  for (const addrinfo* a = found; a; a = a->ai_next)
    if (a->ai_family == AF_INET || a->ai_family == AF_INET6) out.push_back(hostNetwork(a->ai_addr));
  ::freeaddrinfo(found);
}

bool isLoopback(const std::string& address) {
  const auto n = parseNetwork(address);
  return n && ((n->family == AF_INET && n->bytes[0] == 127) ||
               (n->family == AF_INET6 && IN6_IS_ADDR_LOOPBACK(reinterpret_cast<const in6_addr*>(n->bytes.data()))));
}

}  // namespace

std::string registrarHost(const std::string& registrar) {
  const auto colon = registrar.find(':');
  if (colon == std::string::npos) return {};
  std::string rest = registrar.substr(colon + 1);
  if (!rest.empty() && rest.front() == '[') {
    const auto close = rest.find(']');
    return close == std::string::npos ? std::string() : rest.substr(1, close - 1);
  }
  return rest.substr(0, rest.find_first_of(":;?"));
}

AddressFilter callerFilterFor(const SipSettings& settings) {
  if (!settings.allowed.empty()) return AddressFilter(settings.allowed);
  if (!settings.registration.enabled()) return AddressFilter();
  std::vector<AllowedNetwork> networks;
  addResolved(registrarHost(settings.registration.registrar), networks);
  if (isLoopback(settings.address))
    for (const char* local : {"127.0.0.0/8", "::1"}) networks.push_back(*parseNetwork(local));
  return AddressFilter(std::move(networks));
}

}  // namespace board::sip
