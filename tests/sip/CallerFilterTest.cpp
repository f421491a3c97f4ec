// SPDX-License-Identifier: BSD-3-Clause
// Whose requests the board serves: the `permitir` networks (IPv4 and IPv6, an IPv4 peer on an
// IPv6 socket as itself), and without them the registrar's addresses only, local callers kept
// when the board listens on loopback.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include "sip/security/CallerFilter.h"

using board::sip::AddressFilter;
using board::sip::callerFilterFor;
using board::sip::parseNetwork;
using board::sip::SipSettings;

namespace {

sockaddr_storage socketAddress(const std::string& text) {
  sockaddr_storage s{};
  auto* four = reinterpret_cast<sockaddr_in*>(&s);
  auto* six = reinterpret_cast<sockaddr_in6*>(&s);
  if (inet_pton(AF_INET, text.c_str(), &four->sin_addr) == 1)
    four->sin_family = AF_INET;
  else if (inet_pton(AF_INET6, text.c_str(), &six->sin6_addr) == 1)
    six->sin6_family = AF_INET6;
  return s;
}

bool allows(const AddressFilter& filter, const std::string& source) {
  const auto s = socketAddress(source);
  return filter.allows(reinterpret_cast<const sockaddr*>(&s));
}

SipSettings withAllowed(std::initializer_list<const char*> networks) {
  SipSettings s;
  for (const char* n : networks) s.allowed.push_back(*parseNetwork(n));
  return s;
}

}  // namespace

TEST(CallerFilter, WhoIsServedAsTheSettingsSay) {
  SipSettings registrarOnly;
  registrarOnly.address = "192.0.2.10";
  registrarOnly.registration.registrar = "sip:127.0.0.2:5070;transport=tcp";
  SipSettings registrarOnLoopback = registrarOnly;
  registrarOnLoopback.address = "127.0.0.1";
  registrarOnLoopback.registration.registrar = "sip:[2001:db8::5]";
  SipSettings open;
  open.address = "192.0.2.10";
  const struct {
    const char* what;
    SipSettings settings;
    const char* source;
    bool served;
  } cases[] = {
      {"inside an IPv4 network", withAllowed({"10.0.0.0/8", "2001:db8:1::/48"}), "10.200.3.4", true},
      {"outside it", withAllowed({"10.0.0.0/8", "2001:db8:1::/48"}), "11.0.0.1", false},
      {"a prefix that ends inside a byte", withAllowed({"192.168.4.0/22"}), "192.168.7.255", true},
      {"past it", withAllowed({"192.168.4.0/22"}), "192.168.8.0", false},
      {"inside an IPv6 network", withAllowed({"10.0.0.0/8", "2001:db8:1::/48"}), "2001:db8:1:ffff::9", true},
      {"outside it", withAllowed({"10.0.0.0/8", "2001:db8:1::/48"}), "2001:db8:2::9", false},
      {"an IPv4 peer on an IPv6 socket", withAllowed({"10.0.0.0/8"}), "::ffff:10.1.1.1", true},
      {"an IPv4 peer on an IPv6 socket, outside", withAllowed({"10.0.0.0/8"}), "::ffff:11.1.1.1", false},
      {"an entry in mapped form, as IPv4", withAllowed({"::ffff:127.0.0.7"}), "127.0.0.7", true},
      {"an entry in mapped form, an IPv4 peer on an IPv6 socket", withAllowed({"::ffff:127.0.0.0/104"}),
       "::ffff:127.0.0.9", true},
      {"an entry in mapped form, outside", withAllowed({"::ffff:127.0.0.7"}), "127.0.0.8", false},
      {"one address", withAllowed({"192.0.2.7"}), "192.0.2.7", true},
      {"its neighbour", withAllowed({"192.0.2.7"}), "192.0.2.8", false},
      {"everyone, with /0", withAllowed({"0.0.0.0/0"}), "203.0.113.1", true},
      {"the registrar", registrarOnly, "127.0.0.2", true},
      {"another address, with a registrar set", registrarOnly, "127.0.0.3", false},
      {"a stranger, with a registrar set", registrarOnly, "203.0.113.1", false},
      {"an IPv6 registrar", registrarOnLoopback, "2001:db8::5", true},
      {"a local caller of a board on loopback", registrarOnLoopback, "127.0.0.1", true},
      {"a stranger of a board on loopback", registrarOnLoopback, "2001:db8::6", false},
      {"anyone, with neither", open, "203.0.113.1", true},
  };
  for (const auto& c : cases) EXPECT_EQ(allows(callerFilterFor(c.settings), c.source), c.served) << c.what;
}

TEST(CallerFilter, TheRegistrarsHostIsFoundInItsAddress) {
  EXPECT_EQ(board::sip::registrarHost("sip:pbx.exemplo.com.br"), "pbx.exemplo.com.br");
  EXPECT_EQ(board::sip::registrarHost("sips:10.0.0.5:5061;transport=tls"), "10.0.0.5");
  EXPECT_EQ(board::sip::registrarHost("sip:[2001:db8::5]:5060"), "2001:db8::5");
}
