// SPDX-License-Identifier: BSD-3-Clause
// The SIP thread's batched receiving: every watched socket's datagrams reach that socket's
// handler, whole, in the order sent, with the address they came from, far more of them than the
// ring has buffers; a forgotten socket's reach no one; and asked to, the thread leaves each
// socket to libre.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "../support/Eventually.h"
#include "sip/media/RtpReceiver.h"
#include "sip/signalling/SipStack.h"

namespace {

using board::sip::RtpReceiver;
using board::sip::SipStack;
using testsupport::eventually;

struct Heard {
  int socket;
  std::uint16_t sourcePort;
  std::uint32_t number;
  std::size_t length;
};

struct Inbox {
  std::mutex mutex;
  std::vector<Heard> heard;
};

struct Listener {
  Inbox* inbox;
  int socket;
};

void onPacket(const struct sa& source, struct mbuf& packet, void* arg) {
  const auto* listener = static_cast<const Listener*>(arg);
  std::uint32_t number = 0;
  if (mbuf_get_left(&packet) >= sizeof number) std::memcpy(&number, mbuf_buf(&packet), sizeof number);
  std::lock_guard lock(listener->inbox->mutex);
  listener->inbox->heard.push_back({listener->socket, sa_port(&source), number, mbuf_get_left(&packet)});
}

// A UDP socket on loopback's port 0, and where it landed.
int boundSocket(sockaddr_in& address) {
  const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (s < 0 || ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    ADD_FAILURE() << "no socket on loopback";
  return s;
}

class BatchedReceiving : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    ASSERT_TRUE(stack_.start([](std::string&) { return true; }, {}, why)) << why;
    stack_.call([&] { receiver_ = RtpReceiver::onThisThread(); });
    if (!receiver_) GTEST_SKIP() << "io_uring cannot receive in batches on this kernel: libre reads each socket";
    for (int i = 0; i < 2; ++i) {
      sockets_[i] = boundSocket(addresses_[i]);
      listeners_[i] = {&inbox_, i};
      stack_.call([&] { watches_[i] = receiver_->watch(sockets_[i], onPacket, &listeners_[i]); });
      ASSERT_NE(watches_[i], 0U);
    }
    sender_ = boundSocket(senderAddress_);
  }
  void TearDown() override {
    stack_.call([&] {
      for (auto watch : watches_)
        if (receiver_) receiver_->forget(watch);
    });
    stack_.stop({});
    for (int s : sockets_)
      if (s >= 0) ::close(s);
    if (sender_ >= 0) ::close(sender_);
  }
  void send(int to, std::uint32_t number, std::size_t length = 172) {
    std::vector<std::uint8_t> datagram(length);
    std::memcpy(datagram.data(), &number, sizeof number);
    ASSERT_EQ(::sendto(sender_, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&addresses_[to]),
                       sizeof addresses_[to]),
              static_cast<ssize_t>(datagram.size()));
  }
  std::size_t heardCount() {
    std::lock_guard lock(inbox_.mutex);
    return inbox_.heard.size();
  }
  std::vector<Heard> heard() {
    std::lock_guard lock(inbox_.mutex);
    return inbox_.heard;
  }

  SipStack stack_;
  RtpReceiver* receiver_ = nullptr;
  Inbox inbox_;
  int sockets_[2] = {-1, -1};
  sockaddr_in addresses_[2]{};
  Listener listeners_[2]{};
  RtpReceiver::Watch watches_[2] = {0, 0};
  int sender_ = -1;
  sockaddr_in senderAddress_{};
};

TEST_F(BatchedReceiving, EverySocketsDatagramsReachItsHandlerInOrderWithTheirSource) {
  // Bursts small enough for a socket's queue, many more packets in all than the ring has buffers.
  constexpr std::uint32_t kBurst = 100;
  constexpr std::uint32_t kBursts = 2 * RtpReceiver::kBuffers / kBurst + 1;
  std::uint32_t number = 0;
  for (std::uint32_t b = 0; b < kBursts; ++b) {
    for (std::uint32_t i = 0; i < kBurst; ++i, ++number) send(static_cast<int>(number % 2), number);
    ASSERT_TRUE(eventually([&] { return heardCount() == number; })) << heardCount() << " of " << number;
  }
  std::uint32_t last[2] = {0, 1};
  bool first[2] = {true, true};
  for (const auto& h : heard()) {
    EXPECT_EQ(h.number % 2, static_cast<std::uint32_t>(h.socket)) << "to its own socket's handler";
    EXPECT_EQ(h.sourcePort, ntohs(senderAddress_.sin_port));
    EXPECT_EQ(h.length, 172U);
    const auto s = static_cast<std::size_t>(h.socket);
    if (!first[s]) {
      EXPECT_EQ(h.number, last[s] + 2) << "in the order sent";
    }
    first[s] = false;
    last[s] = h.number;
  }
  EXPECT_LT(receiver_->wakeUps(), receiver_->packets()) << "some wake-ups took more than one packet";
}

TEST_F(BatchedReceiving, AForgottenSocketsDatagramsReachNoOneAndADatagramTooLongIsDropped) {
  send(0, 1);
  ASSERT_TRUE(eventually([&] { return heardCount() == 1; }));
  stack_.call([&] { receiver_->forget(watches_[0]); });
  watches_[0] = 0;
  send(0, 2);
  send(1, 3, RtpReceiver::kBuffer_bytes);  // with the kernel's header and the source, more than a buffer
  send(1, 4);
  ASSERT_TRUE(eventually([&] { return heardCount() >= 2; }));
  const auto h = heard();
  ASSERT_EQ(h.size(), 2U);
  EXPECT_EQ(h[1].number, 4U) << "the forgotten socket's and the truncated datagram are not heard";
}

TEST_F(BatchedReceiving, ADescriptorThatFailsEveryReceiveDoesNotHoldUpTheOthers) {
  int pipe[2];
  ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
  RtpReceiver::Watch bad = 0;
  stack_.call([&] { bad = receiver_->watch(pipe[0], onPacket, &listeners_[0]); });
  ASSERT_NE(bad, 0U);
  // Each receive on it fails at once; were it armed again, the SIP thread would never leave the pass.
  send(1, 7);
  ASSERT_TRUE(eventually([&] { return heardCount() == 1; }));
  stack_.call([&] { receiver_->forget(bad); });
  send(0, 8);
  ASSERT_TRUE(eventually([&] { return heardCount() == 2; }));
  ::close(pipe[0]);
  ::close(pipe[1]);
}

TEST_F(BatchedReceiving, AConnectedSocketThatItsPeerRefusedIsStillRead) {
  // A peer gone: the kernel's port-unreachable marks the connected socket, and its next receive
  // fails with that once.
  sockaddr_in gone{};
  ::close(boundSocket(gone));
  ASSERT_EQ(::connect(sockets_[0], reinterpret_cast<sockaddr*>(&gone), sizeof gone), 0);
  ASSERT_EQ(::send(sockets_[0], "x", 1, 0), 1);
  const auto wakeUps = [&] {
    std::uint64_t n = 0;
    stack_.call([&] { n = receiver_->wakeUps(); });
    return n;
  };
  // Two reaps: the failed receive has come back to the SIP thread.
  const std::uint64_t before = wakeUps();
  ASSERT_TRUE(eventually([&] { return wakeUps() >= before + 2; }));
  // The far end is found elsewhere, as a call connects again after a move.
  ASSERT_EQ(::connect(sockets_[0], reinterpret_cast<sockaddr*>(&senderAddress_), sizeof senderAddress_), 0);
  send(0, 5);
  EXPECT_TRUE(eventually([&] { return heardCount() == 1; })) << "the socket was read no more after the refusal";
}

TEST(RtpReceiver, ASipThreadToldNotToBatchLeavesEachSocketToLibre) {
  for (const bool batched : {true, false}) {
    SipStack stack;
    stack.receiveRtpInBatches(batched);
    std::string why;
    ASSERT_TRUE(stack.start([](std::string&) { return true; }, {}, why)) << why;
    bool receiving = false;
    stack.call([&] { receiving = RtpReceiver::onThisThread() != nullptr; });
    stack.stop({});
    // Where the kernel offers no batching, there is no receiver either way.
    std::string unavailable;
    if (batched && !RtpReceiver::open(unavailable)) GTEST_SKIP() << unavailable;
    EXPECT_EQ(receiving, batched);
  }
}

}  // namespace
