// SPDX-License-Identifier: BSD-3-Clause
#include "sip/signalling/ListeningAddresses.h"

#include <algorithm>

namespace board::sip {

namespace {

struct Gathering {
  int family;  // AF_UNSPEC: both
  std::uint16_t port;
  std::vector<struct sa>* found;
};

bool takeAddress(const char*, const struct sa* address, void* arg) {
  auto* gathering = static_cast<Gathering*>(arg);
  const int family = sa_af(address);
  if ((family != AF_INET && family != AF_INET6) || (gathering->family != AF_UNSPEC && family != gathering->family))
    return false;
  if (family == AF_INET6 && sa_is_linklocal(address)) return false;
  struct sa copy = *address;
  sa_set_port(&copy, gathering->port);
  // An address on two interfaces is listened on once.
  if (std::none_of(gathering->found->begin(), gathering->found->end(),
                   [&](const struct sa& known) { return sa_cmp(&known, &copy, SA_ADDR); }))
    gathering->found->push_back(copy);
  return false;
}

}  // namespace

bool listeningAddresses(const std::string& configured, std::uint16_t port, std::vector<struct sa>& out,
                        std::string& why) {
  struct sa address;
  if (int err = sa_set_str(&address, configured.c_str(), port)) {
    why = "[sip] endereco " + configured + ": " + errnoText(err);
    return false;
  }
  out.clear();
  if (!sa_is_any(&address)) {
    out.push_back(address);
    return true;
  }
  Gathering gathering{sa_af(&address) == AF_INET ? AF_INET : AF_UNSPEC, port, &out};
  if (int err = net_getifaddrs(takeAddress, &gathering)) {
    why = "[sip] endereco " + configured + ": os endereços da máquina não puderam ser lidos: " + errnoText(err);
    return false;
  }
  std::stable_partition(out.begin(), out.end(), [](const struct sa& a) { return !sa_is_loopback(&a); });
  if (out.empty()) {
    why = "[sip] endereco " + configured + ": a máquina não tem endereço " +
          (gathering.family == AF_INET ? "IPv4" : "IP") + " em que escutar";
    return false;
  }
  return true;
}

std::string addressText(const struct sa& address) {
  char text[64] = {};
  return sa_ntop(&address, text, sizeof text) == 0 ? std::string(text) : std::string("?");
}

}  // namespace board::sip
