// SPDX-License-Identifier: BSD-3-Clause
// The trace as support reads it after what a peer sent on purpose: a display name with line
// breaks, escapes, NUL and bytes that are not UTF-8 gives one escaped line; a call's lines carry
// its short Call-ID and where it came from; a flood of refusals gives the limit and a summary.
#include <arpa/inet.h>
#include <poll.h>

#include <algorithm>

#include "SipCallFixture.h"

namespace {

// A UDP socket on loopback that sends requests as written and counts the answers.
class RawPeer {
 public:
  RawPeer() : socket_(::socket(AF_INET, SOCK_DGRAM, 0)) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof local;
    ::bind(socket_, reinterpret_cast<sockaddr*>(&local), sizeof local);
    ::getsockname(socket_, reinterpret_cast<sockaddr*>(&local), &length);
    port_ = ntohs(local.sin_port);
  }
  ~RawPeer() { ::close(socket_); }
  int port() const { return port_; }

  void send(int boardPort, const std::string& message) const {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(static_cast<std::uint16_t>(boardPort));
    ::sendto(socket_, message.data(), message.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  }
  // Answers whose status line starts with `status` until `count` came or `timeout` passed.
  int receive(const std::string& status, int count, std::chrono::milliseconds timeout) const {
    const auto until = std::chrono::steady_clock::now() + timeout;
    int got = 0;
    char buffer[4096];
    while (got < count && std::chrono::steady_clock::now() < until) {
      pollfd p{socket_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      const auto n = ::recv(socket_, buffer, sizeof buffer, 0);
      if (n > 0 && std::string_view(buffer, static_cast<std::size_t>(n)).starts_with("SIP/2.0 " + status)) ++got;
    }
    return got;
  }

  std::string invite(int boardPort, const std::string& user, const std::string& fromName, const std::string& callId,
                     int n = 0) const {
    const std::string local = "127.0.0.1:" + std::to_string(port_);
    const std::string sdp =
        "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
        "m=audio 40000 RTP/AVP 8\r\na=rtpmap:8 PCMA/8000\r\n";
    return "INVITE sip:" + user + "@127.0.0.1:" + std::to_string(boardPort) + " SIP/2.0\r\nVia: SIP/2.0/UDP " + local +
           ";branch=z9hG4bK-" + callId + "-" + std::to_string(n) + "\r\nFrom: \"" + fromName +
           "\" <sip:quem@127.0.0.1>;tag=t" + std::to_string(n) + "\r\nTo: <sip:" + user +
           "@127.0.0.1>\r\nCall-ID: " + callId + "-" + std::to_string(n) + "\r\nCSeq: 1 INVITE\r\nContact: <sip:quem@" +
           local +
           ">\r\nMax-Forwards: 70\r\nContent-Type: application/sdp\r\nContent-Length: " + std::to_string(sdp.size()) +
           "\r\n\r\n" + sdp;
  }

 private:
  int socket_;
  int port_ = 0;
};

std::vector<std::string> linesWith(const std::string& text, const std::string& part) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    if (text.compare(start, end - start, part) == 0 || text.substr(start, end - start).find(part) != std::string::npos)
      out.push_back(text.substr(start, end - start));
  return out;
}

}  // namespace

class TraceForSupport : public SipCall {
 protected:
  std::string waitForLineWith(const std::string& part, bool refusals = false) {
    std::string found;
    eventually([&] {
      const auto lines = linesWith(refusals ? refusalsText() : traceText(), part);
      if (!lines.empty()) found = lines.back();
      return !lines.empty();
    });
    return found;
  }
  RawPeer peer_;
};

TEST_F(TraceForSupport, ADisplayNameWithLineBreaksEscapesAndBadBytesGivesOneEscapedLine) {
  const std::string name = std::string("Ana\r2026-01-01 00:00:00.000 falsa\x1b[31m") + '\0' + "\xff\xfe";
  peer_.send(sipPort_, peer_.invite(sipPort_, "ninguem", name, "forjada"));
  ASSERT_EQ(peer_.receive("404", 1, 5s), 1);
  const auto line = waitForLineWith("recusada: 404", true);
  EXPECT_NE(line.find("\"Ana\\x0D2026-01-01 00:00:00.000 falsa\\x1B[31m\\x00\xEF\xBF\xBD\xEF\xBF\xBD\""),
            std::string::npos)
      << line;
  const auto trace = refusalsText();
  EXPECT_EQ(std::count(trace.begin(), trace.end(), '\r'), 0);
  EXPECT_EQ(trace.find('\x1b'), std::string::npos);
  EXPECT_EQ(trace.find('\0'), std::string::npos);
  EXPECT_TRUE(linesWith(trace, "falsa").size() == 1);
}

TEST_F(TraceForSupport, ACallsLinesCarryItsCallIdAndSource) {
  peer_.send(sipPort_, peer_.invite(sipPort_, "porta1", "Ana", "a84b4c76e66710@pc33"));
  ASSERT_EQ(peer_.receive("180", 1, 5s), 1);
  ASSERT_TRUE(eventually([&] { return board_->lines()->line(1).state() == HookState::Ringing; }));
  ASSERT_EQ(board_->releaseLine(1), ResultCode::Ok);
  const std::string tag = "[a84b4c76e667 127.0.0.1:" + std::to_string(peer_.port()) + "/UDP]";
  EXPECT_NE(
      waitForLineWith("tocando").find("chamada: porta 1 " + tag + " tocando: chamada de \"Ana\" <sip:quem@127.0.0.1>"),
      std::string::npos)
      << traceText();
  EXPECT_NE(waitForLineWith("terminada").find("chamada: porta 1 " + tag + " terminada: a placa recusou a chamada"),
            std::string::npos);
}

TEST_F(TraceForSupport, AFloodOfRefusalsGivesTheLimitAndASummary) {
  constexpr int kInvites = 1000;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kInvites; ++i) {
    peer_.send(sipPort_, peer_.invite(sipPort_, "ninguem", "inundacao", "flood", i));
    // Let the board keep up, as a socket buffer would not for a burst this size.
    if (i % 50 == 49) (void)peer_.receive("404", 50, 200ms);
  }
  (void)peer_.receive("404", kInvites, 1s);
  const auto elapsed_s =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count();
  ASSERT_FALSE(waitForLineWith("omitidas em 1 s", true).empty());
  const auto refusals = linesWith(refusalsText(), "inundacao");
  EXPECT_GE(refusals.size(), 10u);
  EXPECT_LE(refusals.size(), static_cast<std::size_t>(10 * (elapsed_s + 2)));
  EXPECT_NE(waitForLineWith("omitidas", true).find("de \"chamada recusada\" de 127.0.0.1"), std::string::npos);
  // The call lines' trace has none of it: one line says where it went, once the minute is over.
  EXPECT_TRUE(linesWith(traceText(), "inundacao").empty());
}

TEST_F(TraceForSupport, ARefusalFloodLeavesAnEarlierCallsLinesInPlaceAndTheTraceSaysWhereItWent) {
  peer_.send(sipPort_, peer_.invite(sipPort_, "porta1", "Ana", "antes"));
  ASSERT_EQ(peer_.receive("180", 1, 5s), 1);
  ASSERT_TRUE(eventually([&] { return board_->lines()->line(1).state() == HookState::Ringing; }));
  ASSERT_EQ(board_->releaseLine(1), ResultCode::Ok);
  ASSERT_FALSE(waitForLineWith("terminada").empty());
  const auto before = traceText();
  constexpr int kInvites = 3000;
  for (int i = 0; i < kInvites; ++i) {
    peer_.send(sipPort_, peer_.invite(sipPort_, "ninguem", "inundacao", "flood", i));
    if (i % 50 == 49) (void)peer_.receive("404", 50, 200ms);
  }
  ASSERT_EQ(board_->stopDriver(), ResultCode::Ok);
  const auto trace = traceText();
  EXPECT_EQ(trace.substr(0, before.size()), before);
  EXPECT_TRUE(linesWith(trace, "inundacao").empty()) << "refusal lines in the call lines' trace";
  const auto summary = linesWith(trace, "recusas: ");
  ASSERT_EQ(summary.size(), 1u) << trace;
  EXPECT_NE(summary[0].find(" linhas em placa-recusas.log (127.0.0.1 "), std::string::npos) << summary[0];
  EXPECT_FALSE(linesWith(refusalsText(), "inundacao").empty());
  ASSERT_EQ(board_->startDriver(), ResultCode::Ok);
}

TEST_F(TraceForSupport, TheSipStacksOwnComplaintsGoToTheTraceUnderTheLimit) {
  const auto start = std::chrono::steady_clock::now();
  for (int batch = 0; batch < 6; ++batch) {
    for (int i = 0; i < 50; ++i) peer_.send(sipPort_, "INVITE nada\r\n\r\n");
    // An OPTIONS after them is answered once the stack has read them: no socket buffer overflows.
    peer_.send(sipPort_, "OPTIONS sip:porta1@127.0.0.1 SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:" +
                             std::to_string(peer_.port()) + ";branch=z9hG4bK-o" + std::to_string(batch) +
                             "\r\nFrom: <sip:a@127.0.0.1>;tag=1\r\nTo: <sip:porta1@127.0.0.1>\r\nCall-ID: o" +
                             std::to_string(batch) + "\r\nCSeq: 1 OPTIONS\r\nContent-Length: 0\r\n\r\n");
    ASSERT_EQ(peer_.receive("200", 1, 5s), 1);
  }
  const auto elapsed_s =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count();
  ASSERT_FALSE(waitForLineWith("\"mensagem da pilha SIP\" de libre omitidas", true).empty());
  const auto complaints = linesWith(refusalsText(), "pilha SIP: uma mensagem SIP ilegível foi descartada");
  EXPECT_GE(complaints.size(), 1u);
  EXPECT_LE(complaints.size(), static_cast<std::size_t>(10 * (elapsed_s + 2)));
}
