// The registration's keep-alive: once registered, the board sends a double CRLF to the
// registrar at the set interval, from the address and port its REGISTER came from (the flow a
// NAT mapped), so that the registrar's calls still find the way back.
#include <atomic>
#include <mutex>

#include "RawSipPeer.h"
#include "SipCallFixture.h"

namespace {

// A registrar on UDP that takes every REGISTER and counts the keep-alives on its flow.
class KeepAliveRegistrar {
 public:
  KeepAliveRegistrar() : thread_([this] { serve(); }) {}
  ~KeepAliveRegistrar() {
    done_ = true;
    thread_.join();
  }
  std::uint16_t port() const { return socket_.local().port; }
  int keepAlivesOnTheFlow() const { return onFlow_; }
  int elsewhere() const { return elsewhere_; }

 private:
  void serve() {
    for (int turn = 0; !done_ && turn < 3000; ++turn) {
      Endpoint from;
      const auto got = socket_.receive(std::chrono::milliseconds(20), &from);
      if (!got) continue;
      if (*got == "\r\n\r\n") {
        std::lock_guard lock(mutex_);
        (from.address == flow_.address && from.port == flow_.port ? onFlow_ : elsewhere_)++;
        continue;
      }
      if (got->rfind("REGISTER ", 0) != 0) continue;
      {
        std::lock_guard lock(mutex_);
        flow_ = from;
      }
      std::string answer = "SIP/2.0 200 OK\r\n";
      for (const char* header : {"Via:", "From:", "To:", "Call-ID:", "CSeq:", "Contact:"})
        answer += std::string(header) + " " + fieldOf(*got, header) + (std::string(header) == "To:" ? ";tag=r1" : "") +
                  "\r\n";
      socket_.sendTo(from, answer + "Content-Length: 0\r\n\r\n");
    }
  }

  UdpSocket socket_{"127.0.0.1"};
  std::mutex mutex_;
  Endpoint flow_;
  std::atomic<int> onFlow_{0}, elsewhere_{0};
  std::atomic<bool> done_{false};
  std::thread thread_;
};

}  // namespace

class RegistrationKeepAlive : public SipBoardFixture {
 protected:
  std::string extraSipSettings() override {
    return "registrador = sip:127.0.0.1:" + std::to_string(registrar_.port()) + "\nsenha = x\nkeepalive_registro = 1\n";
  }
  KeepAliveRegistrar registrar_;
};

TEST_F(RegistrationKeepAlive, KeepAlivesGoOnTheRegistrationsFlowAtTheInterval) {
  // Each of the four ports' registrations keeps its flow open: two rounds take two intervals.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(waitFor([&] { return registrar_.keepAlivesOnTheFlow() >= 8; }, 10s)) << registrar_.keepAlivesOnTheFlow();
  EXPECT_GE(std::chrono::steady_clock::now() - start, 1500ms);
  EXPECT_EQ(registrar_.elsewhere(), 0);
  EXPECT_NE(traceText().find("keep-alive a cada 1 s"), std::string::npos) << traceText();
}
