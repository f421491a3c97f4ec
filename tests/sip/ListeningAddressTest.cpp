// SPDX-License-Identifier: BSD-3-Clause
// Where the board listens and what its calls tell the far end: listening on every address (0.0.0.0,
// ::), each call's Contact and SDP carry the address that call arrived on and its RTP comes from
// there; over IPv6 as over IPv4; behind NAT they carry endereco_publico instead, to callers
// outside redes_locais only; and media offered in the other family than the INVITE's goes there,
// or is refused with 488 when the board has no address in it.
#include <ifaddrs.h>
#include <net/if.h>

#include "RawSipPeer.h"
#include "SipCallFixture.h"

namespace {

struct Listening {
  const char* name;
  const char* address;        // endereco
  const char* publicAddress;  // endereco_publico, "" for none
  const char* localNetworks;  // redes_locais, "" for the default (which holds every caller here)
};

// TEST-NET-2: a local network none of this host's callers is in, so that each is outside.
constexpr char kNobodysNetwork[] = "198.51.100.0/24";

// The temporary socket is closed again at the end of the expression; a failed bind to ::1 is what
// counts as having no IPv6.
bool hasIpv6Loopback() { return UdpSocket("::1").open(); }

// One address of the host that is not loopback, of `family`; IPv6 link-local ones aside.
std::string hostAddress(int family) {
  ifaddrs* all = nullptr;
  if (::getifaddrs(&all) != 0) return {};
  std::string found;
  for (auto* a = all; a && found.empty(); a = a->ifa_next) {
    // An interface may be listed with no address at all, so the null test has to come before the
    // family is read.
    if (!a->ifa_addr || a->ifa_addr->sa_family != family || (a->ifa_flags & IFF_LOOPBACK)) continue;
    char text[INET6_ADDRSTRLEN] = {};
    const void* raw = family == AF_INET6
                          ? static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(a->ifa_addr)->sin6_addr)
                          : static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr);
    // A link-local address is usable only with its interface's scope, which the text made here
    // doesn't carry, so a socket couldn't be bound from it.
    if (family == AF_INET6 && IN6_IS_ADDR_LINKLOCAL(static_cast<const in6_addr*>(raw))) continue;
    ::inet_ntop(family, raw, text, sizeof text);
    found = text;
  }
  ::freeifaddrs(all);
  return found;
}

}  // namespace

class BoardAddress : public SipBoardFixture, public testing::WithParamInterface<Listening> {
 protected:
  void SetUp() override {
    if (std::string(GetParam().address).find(':') != std::string::npos && !hasIpv6Loopback())
      GTEST_SKIP() << "this machine has no IPv6 loopback (::1)";
    SipBoardFixture::SetUp();
  }
  std::string configText() override {
    sipPort_ = freeLoopbackPort();
    const std::string publicAddress = GetParam().publicAddress;
    return "[placa]\nlinha = sip\nportas = 1\n[sip]\nendereco = " + std::string(GetParam().address) +
           "\nporta = " + std::to_string(sipPort_) + "\nrtp = " + testsupport::boardRtpRange() + "\n" +
           (publicAddress.empty() ? "" : "endereco_publico = " + publicAddress + "\n") +
           (*GetParam().localNetworks ? "redes_locais = " + std::string(GetParam().localNetworks) + "\n" : "");
  }

  // The addresses a call can reach the board on.
  std::vector<std::string> reachableOn() const {
    const std::string listening = GetParam().address;
    if (listening == "0.0.0.0" || listening == "::") {
      std::vector<std::string> targets = {"127.0.0.1"};
      if (auto v4 = hostAddress(AF_INET); !v4.empty()) targets.push_back(v4);
      if (listening == "::" && hasIpv6Loopback()) targets.push_back("::1");
      if (auto v6 = hostAddress(AF_INET6); listening == "::" && !v6.empty()) targets.push_back(v6);
      return targets;
    }
    return {listening};
  }
  std::string advertisedFor(const std::string& target) const {
    const std::string publicAddress = GetParam().publicAddress;
    const bool sameFamily = (publicAddress.find(':') == std::string::npos) == (target.find(':') == std::string::npos);
    // Loopback and the host's own addresses are local unless redes_locais says otherwise.
    const bool outside = *GetParam().localNetworks != '\0';
    return !publicAddress.empty() && sameFamily && outside ? publicAddress : target;
  }

  // The next response to `peer`'s request with status `code`, skipping provisional ones.
  static std::string responseWith(const UdpSocket& peer, int code) {
    // Reads at most ten datagrams, waiting up to 5 s for each. Anything with another status is
    // dropped, a final error included, so a refused call ends as an empty string.
    for (int i = 0; i < 10; ++i) {
      const auto got = peer.receive(5s);
      if (!got) return {};
      if (statusOf(*got) == code) return *got;
    }
    return {};
  }

  // Calls port 1 at `target` from there, its media offered on `offeredOn` (empty: `target` too),
  // answers, and checks what the board says and sends; its media goes to the board's address
  // `mediaAnswered` (empty: where the call arrived).
  void callAt(const std::string& target, const std::string& offeredOn = {}, const std::string& mediaAnswered = {}) {
    SCOPED_TRACE("call to " + target + (offeredOn.empty() ? "" : ", media on " + offeredOn));
    const std::string mediaAddress = offeredOn.empty() ? target : offeredOn;
    const UdpSocket sip(target), rtp(mediaAddress);
    ASSERT_TRUE(sip.open() && rtp.open());
    const Endpoint board{target, static_cast<std::uint16_t>(sipPort_)};
    const std::string boardMedia = mediaAnswered.empty() ? target : mediaAnswered;
    const std::string advertised = advertisedFor(boardMedia);
    const std::string ip = boardMedia.find(':') != std::string::npos ? "IP6 " : "IP4 ";
    const std::string offeredIp = Endpoint{mediaAddress}.v6() ? "IP6 " : "IP4 ";
    const std::string id = "c" + std::to_string(++calls_) + std::to_string(sip.local().port);
    const std::string from = "<sip:teste@" + sip.local().hostPort() + ">;tag=t" + id;
    const std::string sdp = "v=0\r\no=- 1 1 IN " + offeredIp + mediaAddress + "\r\ns=-\r\nc=IN " + offeredIp +
                            mediaAddress + "\r\nt=0 0\r\nm=audio " + std::to_string(rtp.local().port) +
                            " RTP/AVP 8\r\na=rtpmap:8 PCMA/8000\r\n";
    const auto request = [&](const std::string& method, int cseq, const std::string& to, const std::string& body) {
      return method + " sip:porta1@" + board.hostPort() + " SIP/2.0\r\nVia: SIP/2.0/UDP " + sip.local().hostPort() +
             ";branch=z9hG4bK" + method + id + ";rport\r\nMax-Forwards: 70\r\nFrom: " + from + "\r\nTo: " + to +
             "\r\nCall-ID: " + id + "\r\nCSeq: " + std::to_string(cseq) + " " + method + "\r\nContact: <sip:teste@" +
             sip.local().hostPort() + ">\r\n" + (body.empty() ? "" : "Content-Type: application/sdp\r\n") +
             "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    };
    const std::string contact = "<sip:porta1@" + Endpoint{advertisedFor(target), board.port}.hostPort() + ">";

    ASSERT_TRUE(sip.sendTo(board, request("INVITE", 1, "<sip:porta1@" + board.hostPort() + ">", sdp)));
    const auto ringing = responseWith(sip, 180);
    ASSERT_FALSE(ringing.empty()) << "no 180 Ringing";
    EXPECT_EQ(fieldOf(ringing, "Contact:"), contact);
    ASSERT_TRUE(eventually([&] { return board_->lines()->line(1).state() == HookState::Ringing; }));
    ASSERT_EQ(board_->answerLine(1, 0), ResultCode::Ok);
    const auto ok = responseWith(sip, 200);
    ASSERT_FALSE(ok.empty()) << "no 200 OK";
    EXPECT_EQ(fieldOf(ok, "Contact:"), contact);
    EXPECT_EQ(fieldOf(ok, "c="), "IN " + ip + advertised);
    EXPECT_TRUE(fieldOf(ok, "o=").ends_with(" IN " + ip + advertised)) << fieldOf(ok, "o=");
    const auto media = fieldOf(ok, "m=");
    const auto mediaPort = static_cast<std::uint16_t>(std::atoi(media.c_str() + std::strlen("audio ")));
    ASSERT_TRUE(sip.sendTo(board, request("ACK", 1, fieldOf(ok, "To:"), {})));

    // The board's RTP comes from where the call arrived, on the port its SDP gave.
    step(3);
    Endpoint sender;
    ASSERT_TRUE(rtp.receive(5s, &sender)) << "no RTP from the board";
    EXPECT_EQ(sender.address, boardMedia);
    EXPECT_EQ(sender.port, mediaPort);

    ASSERT_TRUE(sip.sendTo(board, request("BYE", 2, fieldOf(ok, "To:"), {})));
    EXPECT_FALSE(responseWith(sip, 200).empty()) << "the BYE was not answered";
    EXPECT_TRUE(eventually([&] { return board_->lines()->line(1).state() == HookState::OnHook; }));
  }

  // An INVITE at `target` whose media is offered on `media`, refused before it rings.
  std::string refusalOf(const std::string& target, const std::string& media) {
    const UdpSocket sip(target);
    const Endpoint board{target, static_cast<std::uint16_t>(sipPort_)};
    const std::string ip = Endpoint{media}.v6() ? "IP6 " : "IP4 ";
    const std::string id = "r" + std::to_string(++calls_) + std::to_string(sip.local().port);
    const std::string sdp = "v=0\r\no=- 1 1 IN " + ip + media + "\r\ns=-\r\nc=IN " + ip + media +
                            "\r\nt=0 0\r\nm=audio 40000 RTP/AVP 8\r\na=rtpmap:8 PCMA/8000\r\n";
    const std::string invite =
        "INVITE sip:porta1@" + board.hostPort() + " SIP/2.0\r\nVia: SIP/2.0/UDP " + sip.local().hostPort() +
        ";branch=z9hG4bK" + id + ";rport\r\nMax-Forwards: 70\r\nFrom: <sip:teste@" + sip.local().hostPort() +
        ">;tag=t" + id + "\r\nTo: <sip:porta1@" + board.hostPort() + ">\r\nCall-ID: " + id +
        "\r\nCSeq: 1 INVITE\r\nContact: <sip:teste@" + sip.local().hostPort() +
        ">\r\nContent-Type: application/sdp\r\nContent-Length: " + std::to_string(sdp.size()) + "\r\n\r\n" + sdp;
    if (!sip.open() || !sip.sendTo(board, invite)) return {};
    for (int i = 0; i < 10; ++i) {
      const auto got = sip.receive(5s);
      if (!got) return {};
      if (statusOf(*got) >= 200) return *got;
    }
    return {};
  }

  int calls_ = 0;
};

TEST_P(BoardAddress, EachCallCarriesTheAddressItCanBeReachedOnAndItsRtpComesFromWhereItArrived) {
  const auto targets = reachableOn();
  for (const auto& target : targets) callAt(target);
  // A caller inside, given the local address, is told so in the trace.
  if (*GetParam().publicAddress && !*GetParam().localNetworks) {
    EXPECT_NE(traceText().find("quem liga está numa rede local"), std::string::npos) << traceText();
  }
  // Listening on every address, the trace says which ones it found.
  if (targets.size() > 1) {
    const auto trace = traceText();
    const auto listed = trace.find("sip: udp escuta em ");
    ASSERT_NE(listed, std::string::npos) << trace;
    const auto line = trace.substr(listed, trace.find('\n', listed) - listed);
    for (const auto& target : targets) EXPECT_NE(line.find(target), std::string::npos) << line;
  }
}

INSTANTIATE_TEST_SUITE_P(Listening, BoardAddress,
                         testing::Values(Listening{"EveryIpv4Address", "0.0.0.0", "", ""},
                                         Listening{"EveryAddress", "::", "", ""},
                                         Listening{"Ipv6Loopback", "::1", "", ""},
                                         Listening{"BehindNat", "127.0.0.1", "203.0.113.7", kNobodysNetwork},
                                         Listening{"BehindNatCallerInside", "127.0.0.1", "203.0.113.7", ""},
                                         Listening{"EveryAddressBehindNat", "::", "203.0.113.7", kNobodysNetwork},
                                         Listening{"EveryAddressBehindNatCallersInside", "::", "203.0.113.7", ""}),
                         [](const testing::TestParamInfo<Listening>& p) { return std::string(p.param.name); });

// An IPv6 INVITE whose offer's media is IPv4 (as a softphone over IPv6 sends): on every address
// the media goes in IPv4; on an IPv6 address alone, 488 saying so.
class OfferedFamily : public BoardAddress {};

TEST_P(OfferedFamily, MediaGoesInTheFamilyOfTheOfferOrIsRefusedSayingWhy) {
  if (std::string(GetParam().address) == "::") {
    callAt("::1", "127.0.0.1", "127.0.0.1");
    EXPECT_NE(traceText().find("a oferta pede o áudio em IPv4: o RTP fica em 127.0.0.1"), std::string::npos)
        << traceText();
    return;
  }
  const auto refusal = refusalOf("::1", "127.0.0.1");
  EXPECT_EQ(statusOf(refusal), 488) << refusal;
  EXPECT_TRUE(fieldOf(refusal, "Warning:").starts_with("301 ")) << refusal;
  EXPECT_NE(fieldOf(refusal, "Warning:").find("não tem endereço IPv4"), std::string::npos) << refusal;
  EXPECT_EQ(board_->lines()->line(1).state(), HookState::OnHook);
}

INSTANTIATE_TEST_SUITE_P(Listening, OfferedFamily,
                         testing::Values(Listening{"EveryAddress", "::", "", ""}, Listening{"Ipv6Only", "::1", "", ""}),
                         [](const testing::TestParamInfo<Listening>& p) { return std::string(p.param.name); });
