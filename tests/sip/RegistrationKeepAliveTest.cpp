// SPDX-License-Identifier: BSD-3-Clause
// The registration's keep-alive: once registered, the board sends a double CRLF to the
// registrar at the set interval on the flow its REGISTER went by (over UDP from the same
// address and port, which a NAT mapped; over TCP on the same connection), so that the
// registrar's calls still find the way back. A registrar that takes RFC 5626 outbound gets
// libre's STUN keep-alives at its Flow-Timer instead.
#include <atomic>
#include <mutex>
#include <regex>

#include "RawSipPeer.h"
#include "SipCallFixture.h"
#include "sip/registration/InstanceId.h"

using ktx::sip_test::Transport;

namespace {

constexpr char kKeepAlive[] = "\r\n\r\n";

constexpr std::uint32_t kStunCookie = 0x2112A442;

// The answer to a REGISTER: 200 OK with what identifies the transaction; with outbound, the
// registrar's agreement and its Flow-Timer.
std::string registered(const std::string& request, bool outbound) {
  std::string answer = "SIP/2.0 200 OK\r\n";
  for (const std::string header : {"Via:", "From:", "To:", "Call-ID:", "CSeq:", "Contact:"})
    answer += header + " " + fieldOf(request, header) + (header == "To:" ? ";tag=r1" : "") + "\r\n";
  if (outbound) answer += "Require: outbound\r\nFlow-Timer: 1\r\n";
  return answer + "Content-Length: 0\r\n\r\n";
}

bool isStunBindingRequest(const std::string& packet) {
  return packet.size() >= 20 && packet[0] == 0 && packet[1] == 1 &&
         static_cast<std::uint8_t>(packet[4]) == (kStunCookie >> 24) && static_cast<std::uint8_t>(packet[5]) == 0x12;
}

// A binding success for `request` from an IPv4 `from`: its XOR-MAPPED-ADDRESS (RFC 5389).
std::string stunAnswer(const std::string& request, const Endpoint& from) {
  in_addr address{};
  ::inet_pton(AF_INET, from.address.c_str(), &address);
  const std::uint16_t port = from.port ^ (kStunCookie >> 16);
  const std::uint32_t ip = ntohl(address.s_addr) ^ kStunCookie;
  std::string answer = request.substr(0, 20);
  answer[0] = 0x01;
  answer[1] = 0x01;
  answer[2] = 0;
  answer[3] = 12;
  const char attribute[] = {0x00,
                            0x20,
                            0x00,
                            0x08,
                            0x00,
                            0x01,
                            static_cast<char>(port >> 8),
                            static_cast<char>(port),
                            static_cast<char>(ip >> 24),
                            static_cast<char>(ip >> 16),
                            static_cast<char>(ip >> 8),
                            static_cast<char>(ip)};
  return answer + std::string(attribute, sizeof attribute);
}

// A registrar that takes every REGISTER and counts the keep-alives on the registration's flow,
// on a thread of its own, for at most a minute.
class KeepAliveRegistrar {
 public:
  KeepAliveRegistrar(Transport transport, bool outbound) : transport_(transport), outbound_(outbound) {
    if (transport == Transport::Udp) {
      udp_.emplace("127.0.0.1");
      port_ = udp_->local().port;
    } else {
      listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      socklen_t length = sizeof address;
      ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
      ::listen(listener_, 4);
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
      port_ = ntohs(address.sin_port);
    }
    thread_ = std::thread([this] { transport_ == Transport::Udp ? serveUdp() : serveTcp(); });
  }
  ~KeepAliveRegistrar() {
    done_ = true;
    thread_.join();
    if (listener_ >= 0) ::close(listener_);
  }
  std::string uri() const {
    return "sip:127.0.0.1:" + std::to_string(port_) + (transport_ == Transport::Tcp ? ";transport=tcp" : "");
  }
  int keepAlivesOnTheFlow() const { return onFlow_; }
  int stunOnTheFlow() const { return stunOnFlow_; }
  int elsewhere() const { return elsewhere_; }

 private:
  bool running(int& turn) const { return !done_ && ++turn < 3000; }

  void serveUdp() {
    Endpoint flow;
    for (int turn = 0; running(turn);) {
      Endpoint from;
      const auto got = udp_->receive(std::chrono::milliseconds(20), &from);
      if (!got) continue;
      const bool onFlow = from.address == flow.address && from.port == flow.port;
      if (*got == kKeepAlive) {
        (onFlow ? onFlow_ : elsewhere_)++;
      } else if (isStunBindingRequest(*got)) {
        (onFlow ? stunOnFlow_ : elsewhere_)++;
        udp_->sendTo(from, stunAnswer(*got, from));
      } else if (got->rfind("REGISTER ", 0) == 0) {
        flow = from;
        udp_->sendTo(from, registered(*got, outbound_));
      }
    }
  }

  // The board keeps one connection to the registrar; a keep-alive on any other is not on the flow.
  void serveTcp() {
    int connection = -1;
    std::string pending;
    for (int turn = 0; running(turn);) {
      pollfd waiting[2] = {{listener_, POLLIN, 0}, {connection, POLLIN, 0}};
      if (::poll(waiting, connection >= 0 ? 2 : 1, 20) <= 0) continue;
      if (waiting[0].revents & POLLIN) {
        const int accepted = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection >= 0) {
          ++elsewhere_;
          ::close(accepted);
        } else {
          connection = accepted;
        }
      }
      if (connection < 0 || !(waiting[1].revents & POLLIN)) continue;
      char buffer[4096];
      const auto n = ::read(connection, buffer, sizeof buffer);
      if (n <= 0) break;
      pending.append(buffer, static_cast<std::size_t>(n));
      // Every request the board sends here has no body: each ends at its blank line.
      for (;;) {
        if (pending.rfind(kKeepAlive, 0) == 0) {
          ++onFlow_;
          pending.erase(0, 4);
          continue;
        }
        const auto end = pending.find(kKeepAlive);
        if (end == std::string::npos) break;
        const std::string request = pending.substr(0, end + 4);
        pending.erase(0, end + 4);
        const std::string answer = registered(request, outbound_);
        if (request.rfind("REGISTER ", 0) == 0) (void)!::write(connection, answer.data(), answer.size());
      }
    }
    if (connection >= 0) ::close(connection);
  }

  const Transport transport_;
  const bool outbound_;
  std::optional<UdpSocket> udp_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<int> onFlow_{0}, stunOnFlow_{0}, elsewhere_{0};
  std::atomic<bool> done_{false};
  std::thread thread_;
};

}  // namespace

class RegistrationKeepAlive : public SipBoardFixture, public testing::WithParamInterface<Transport> {
 protected:
  std::string extraSipSettings() override {
    return "registrador = " + registrar_.uri() + "\nsenha = x\nkeepalive_registro = 1\n";
  }
  KeepAliveRegistrar registrar_{GetParam(), false};
};

TEST_P(RegistrationKeepAlive, KeepAlivesGoOnTheRegistrationsFlowAtTheInterval) {
  // Each of the four ports' registrations keeps its flow open: two rounds take two intervals.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(eventually([&] { return registrar_.keepAlivesOnTheFlow() >= 8; }, 10s))
      << registrar_.keepAlivesOnTheFlow();
  EXPECT_GE(std::chrono::steady_clock::now() - start, 1500ms);
  EXPECT_EQ(registrar_.elsewhere(), 0);
  EXPECT_NE(traceText().find("keep-alive a cada 1 s"), std::string::npos) << traceText();
}

INSTANTIATE_TEST_SUITE_P(Transports, RegistrationKeepAlive, testing::Values(Transport::Udp, Transport::Tcp),
                         [](const testing::TestParamInfo<Transport>& p) {
                           return p.param == Transport::Tcp ? "Tcp" : "Udp";
                         });

class OutboundKeepAlive : public SipBoardFixture {
 protected:
  std::string extraSipSettings() override { return "registrador = " + registrar_.uri() + "\nsenha = x\n"; }
  KeepAliveRegistrar registrar_{Transport::Udp, true};
};

TEST_F(OutboundKeepAlive, ARegistrarThatTakesOutboundGetsStunKeepAlivesAtItsFlowTimerAndNoCrlf) {
  // The four ports share the flow: libre keeps it with one STUN exchange each Flow-Timer.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(eventually([&] { return registrar_.stunOnTheFlow() >= 3; }, 10s)) << registrar_.stunOnTheFlow();
  EXPECT_GE(std::chrono::steady_clock::now() - start, 1000ms);
  EXPECT_EQ(registrar_.keepAlivesOnTheFlow(), 0);
  EXPECT_EQ(registrar_.elsewhere(), 0);
  EXPECT_NE(traceText().find("keep-alive do fluxo (RFC 5626) a cada 1 s"), std::string::npos) << traceText();
  EXPECT_EQ(traceText().find("perdeu o registro"), std::string::npos) << traceText();
}

TEST(RegistrationInstance, EachPortHasAUrnOfItsOwnThatStaysTheSame) {
  const auto first = board::sip::instanceUrn("porta1");
  EXPECT_TRUE(std::regex_match(
      first, std::regex("urn:uuid:[0-9a-f]{8}-[0-9a-f]{4}-5[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
      << first;
  EXPECT_EQ(board::sip::instanceUrn("porta1"), first);
  EXPECT_NE(board::sip::instanceUrn("porta2"), first);
}
