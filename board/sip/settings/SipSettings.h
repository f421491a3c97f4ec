// SPDX-License-Identifier: BSD-3-Clause
// How the board's SIP lines listen and what they offer, as the configuration's [sip] section
// sets it. Plain data: the SIP stack is not needed to read or check it.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace board::sip {

enum class Codec { Pcma, Pcmu };

// Whether calls' audio is encrypted (SRTP with keys in the SDP, RFC 4568).
enum class SrtpPolicy {
  Required,  // an offer with no keys is refused
  Optional,  // encrypted when the offer carries keys, plain otherwise
  Off,       // plain only: an offer that asks for SRTP alone finds no common media
};

// How the calls' RTP goes to and comes from the kernel.
enum class RtpIo {
  PerPacket,  // one system call per packet: sendto on the media threads, recvfrom on the SIP thread
  Uring,      // in batches through io_uring, where the kernel allows it; per packet where it does not
};

// Where each port's address of record registers, and with what credentials.
struct RegistrationSettings {
  std::string registrar;  // sip:host[:port][;transport=...]; empty: the ports do not register
  std::string authUser;   // digest user; empty: each port's own user
  std::string password;   // a secret: never written to a log, a trace or a description
  int expires_s = 600;
  // A packet on the registration's flow this often keeps a NAT's mapping open, so that the
  // registrar's calls still reach the board; 0: none.
  int keepAlive_s = 25;

  bool enabled() const { return !registrar.empty(); }
};

struct TlsSettings {
  std::uint16_t port = 0;             // 0: no SIP over TLS
  std::filesystem::path certificate;  // PEM
  std::filesystem::path key;          // PEM, for the certificate
  // CA certificates (PEM) a sips: registrar's certificate is verified against; empty: the
  // system's store.
  std::filesystem::path ca;

  bool enabled() const { return port != 0; }
};

// Who may call (the `permitir` key): each an address or a network, IPv4 or IPv6.
struct AllowedNetwork {
  int family = 0;  // AF_INET or AF_INET6
  std::array<std::uint8_t, 16> bytes{};
  int prefix_bits = 0;
};

// The credentials a caller must prove (digest, RFC 3261 22) before an INVITE rings a port.
struct InboundAuthSettings {
  std::string user;
  std::string password;  // a secret: never written to a log, a trace or a description

  bool enabled() const { return !password.empty(); }
};

struct SipSettings {
  // Another address is the user's explicit choice; 0.0.0.0 is every IPv4 address of the host,
  // :: every address.
  std::string address = "127.0.0.1";
  // What SDP and Contact carry instead of the address a call arrived on (a board behind NAT
  // whose router forwards the SIP and RTP ports to it); empty: that address.
  std::string publicAddress;
  // Callers in these networks are given the address their call arrived on, not publicAddress;
  // none: loopback, the private, link-local and unique-local ranges and the host's own networks.
  std::optional<std::vector<AllowedNetwork>> localNetworks;
  std::uint16_t port = 5060;
  bool udp = true;
  bool tcp = true;
  // User part of each port's address; a port past the list is "portaN".
  std::vector<std::string> users;
  std::vector<Codec> codecs = {Codec::Pcma, Codec::Pcmu};  // in order of preference
  std::uint16_t rtpFirstPort = 10000;
  std::uint16_t rtpLastPort = 20000;
  // A call whose far end sends no RTP (nor RTCP) for this long has vanished and is ended; a call
  // on hold is not.
  int rtpTimeout_s = 30;
  // The far end's RTP is taken, and ours sent back, where its first packets come from when that
  // is its SDP's address or the host its INVITE came from (RFC 4961); off, only the SDP's
  // address counts.
  bool symmetricRtp = true;
  RtpIo rtpIo = RtpIo::Uring;
  // A call left ringing this long is refused (480), as an exchange gives up on an unanswered call.
  int ringTimeout_s = 120;
  RegistrationSettings registration;
  TlsSettings tls;
  SrtpPolicy srtp = SrtpPolicy::Optional;
  // SDES keys read in clear on the way are no secret: they are used only over TLS unless this says.
  bool srtpWithoutTls = false;
  // Empty: everyone who reaches the board, or only the registrar's addresses when one is set.
  std::vector<AllowedNetwork> allowed;
  InboundAuthSettings inboundAuth;
  // TCP and TLS connections callers may hold open: in all, from one address, and how long one
  // that carries no call is kept.
  int connections = 1000;
  int connectionsPerSource = 32;
  int connectionIdle_s = 30;

  std::string userFor(int portNumber) const {
    const auto i = static_cast<std::size_t>(portNumber - 1);
    return i < users.size() ? users[i] : "porta" + std::to_string(portNumber);
  }
};

}  // namespace board::sip
