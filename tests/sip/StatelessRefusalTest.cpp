// SPDX-License-Identifier: BSD-3-Clause
// INVITEs that start no call cost the board no transaction: each refusal is sent once and not
// again (a kept transaction would retransmit it until the ACK), and a flood of them leaves
// OPTIONS probes answered and a real call ringing.
#include "RawSipPeer.h"
#include "SipCallFixture.h"

namespace {

std::string invite(const Endpoint& board, const Endpoint& from, const std::string& user, const std::string& callId,
                   const std::string& fromTag, const std::string& payloadTypes) {
  const std::string sdp =
      "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\nm=audio 40000 RTP/AVP " + payloadTypes +
      "\r\n";
  return "INVITE sip:" + user + "@" + board.hostPort() + " SIP/2.0\r\nVia: SIP/2.0/UDP " + from.hostPort() +
         ";branch=z9hG4bK-" + callId + "\r\nFrom: <sip:quem@127.0.0.1>" + fromTag + "\r\nTo: <sip:" + user + "@" +
         board.hostPort() + ">\r\nCall-ID: " + callId + "\r\nCSeq: 1 INVITE\r\nContact: <sip:quem@" + from.hostPort() +
         ">\r\nMax-Forwards: 70\r\nContent-Type: application/sdp\r\nContent-Length: " + std::to_string(sdp.size()) +
         "\r\n\r\n" + sdp;
}

std::string options(const Endpoint& board, const Endpoint& from, int n) {
  return "OPTIONS sip:porta1@" + board.hostPort() + " SIP/2.0\r\nVia: SIP/2.0/UDP " + from.hostPort() +
         ";branch=z9hG4bK-probe" + std::to_string(n) + "\r\nFrom: <sip:sonda@127.0.0.1>;tag=s" + std::to_string(n) +
         "\r\nTo: <sip:porta1@" + board.hostPort() + ">\r\nCall-ID: probe-" + std::to_string(n) +
         "\r\nCSeq: 1 OPTIONS\r\nMax-Forwards: 70\r\nContent-Length: 0\r\n\r\n";
}

// The status of the next answer, skipping provisional ones; 0 when none came within `timeout`.
int finalStatus(const UdpSocket& socket, std::chrono::milliseconds timeout) {
  while (auto answer = socket.receive(timeout))
    if (statusOf(*answer) >= 200) return statusOf(*answer);
  return 0;
}

}  // namespace

class StatelessRefusal : public SipCall {
 protected:
  Endpoint board() const { return {"127.0.0.1", static_cast<std::uint16_t>(sipPort_)}; }
};

TEST_F(StatelessRefusal, AnInviteThatStartsNoCallIsAnsweredOnceAndNotRetransmitted) {
  struct Case {
    const char* what;
    const char* user;
    const char* fromTag;
    const char* payloadTypes;
    int status;
  };
  const Case cases[] = {
      {"unknown user", "ninguem", ";tag=a", "8", 404},
      {"no common codec", "porta1", ";tag=b", "18", 488},
      {"no From tag", "porta1", "", "8", 400},
  };
  UdpSocket caller("127.0.0.1");
  ASSERT_TRUE(caller.open());
  for (const auto& c : cases) {
    ASSERT_TRUE(caller.sendTo(board(), invite(board(), caller.local(), c.user,
                                              std::string("once-") + c.fromTag + c.user, c.fromTag, c.payloadTypes)));
    EXPECT_EQ(finalStatus(caller, 2s), c.status) << c.what;
    // Kept as a transaction over UDP, the answer would come again after 500 ms, then 1 s.
    EXPECT_EQ(finalStatus(caller, 1200ms), 0) << c.what << ": the refusal was retransmitted";
  }
}

TEST_F(StatelessRefusal, AFloodOfInvitesForNobodyLeavesProbesAnsweredAndACallRinging) {
  constexpr int kBatches = 20;
  constexpr int kInvitesPerBatch = 100;
  UdpSocket flooder("127.0.0.1"), prober("127.0.0.1");
  ASSERT_TRUE(flooder.open() && prober.open());
  int answered = 0;
  for (int b = 0; b < kBatches; ++b) {
    for (int i = 0; i < kInvitesPerBatch; ++i) {
      const std::string id = "flood-" + std::to_string(b) + "-" + std::to_string(i);
      (void)flooder.sendTo(board(),
                           invite(board(), flooder.local(), "ninguem" + std::to_string(i), id, ";tag=" + id, "8"));
    }
    ASSERT_TRUE(prober.sendTo(board(), options(board(), prober.local(), b)));
    answered += finalStatus(prober, 2s) == 200;
  }
  EXPECT_EQ(answered, kBatches);
  auto call = ringingCall();
  EXPECT_EQ(board_->releaseLine(1), ResultCode::Ok);
}
