// SPDX-License-Identifier: BSD-3-Clause
// Who may call the board: a list of addresses and networks (IPv4 and IPv6 prefixes) that a
// request's source must fall in. An IPv4 peer seen through an IPv6 socket (::ffff:a.b.c.d)
// counts as its IPv4 address. Plain data and socket addresses: no SIP stack needed.
#pragma once

#include <sys/socket.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sip/settings/SipSettings.h"

namespace board::sip {

// "192.168.0.0/16", "10.1.2.3", "2001:db8::/32", "::1"; nothing when it is none of these or
// the prefix is longer than the address, or has bits set past it.
std::optional<AllowedNetwork> parseNetwork(std::string_view text);
std::string networkText(const AllowedNetwork& network);

class AddressFilter {
 public:
  AddressFilter() = default;  // lets everyone in
  explicit AddressFilter(std::vector<AllowedNetwork> networks) : networks_(std::move(networks)), open_(false) {}

  bool allows(const struct sockaddr* source) const;
  bool open() const { return open_; }
  const std::vector<AllowedNetwork>& networks() const { return networks_; }

 private:
  std::vector<AllowedNetwork> networks_;
  bool open_ = true;
};

}  // namespace board::sip
