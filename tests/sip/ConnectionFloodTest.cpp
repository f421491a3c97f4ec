// SPDX-License-Identifier: BSD-3-Clause
// What strangers who open TCP connections to the board's SIP port can take from it: a flood past
// the process's descriptor limit (set low for the test) leaves the program able to open files
// and start threads, and a UDP call rings and is answered; connections that carry no call are
// closed after conexao_ociosa, and past conexoes_por_origem the oldest idle one makes room.
#include <netinet/in.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include "RawSipPeer.h"
#include "SipCallFixture.h"

namespace {

// The soft limit on open files, lowered for a test and set back after it.
class LowerOpenFileLimit {
 public:
  explicit LowerOpenFileLimit(rlim_t soft) {
    ::getrlimit(RLIMIT_NOFILE, &before_);
    struct rlimit lowered = before_;
    lowered.rlim_cur = soft;
    ::setrlimit(RLIMIT_NOFILE, &lowered);
  }
  ~LowerOpenFileLimit() { ::setrlimit(RLIMIT_NOFILE, &before_); }

 private:
  struct rlimit before_ {};
};

int connectTo(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::string options(std::uint16_t port, int n) {
  return "OPTIONS sip:porta1@127.0.0.1 SIP/2.0\r\nVia: SIP/2.0/TCP 127.0.0.1:9;branch=z9hG4bK-flood" +
         std::to_string(n) + "\r\nFrom: <sip:flood@127.0.0.1>;tag=f" + std::to_string(n) +
         "\r\nTo: <sip:porta1@127.0.0.1:" + std::to_string(port) + ">\r\nCall-ID: flood-" + std::to_string(n) +
         "\r\nCSeq: 1 OPTIONS\r\nMax-Forwards: 70\r\nContent-Length: 0\r\n\r\n";
}

// Whether the board closed the connection (end of file or reset) within `timeout`.
bool closedByPeer(int fd, std::chrono::milliseconds timeout) {
  return eventually(
      [&] {
        char buffer[4096];
        const auto n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
      },
      timeout);
}

// A process of its own, with its own descriptors, that opens `count` connections when told,
// each sending an OPTIONS and staying open until the flooder goes; only system calls after the
// fork, and none that opens a descriptor in this process once it is made.
class Flooder {
 public:
  Flooder(std::uint16_t port, int count) {
    std::vector<std::string> messages;
    for (int i = 0; i < 64; ++i) messages.push_back(options(port, i));
    int go[2], ready[2], hold[2];
    if (::pipe2(go, O_CLOEXEC) != 0 || ::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(hold, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      // Only the parent's ends may keep the pipes open, so that its going ends this process.
      for (int fd : {go[1], ready[0], hold[1]}) ::close(fd);
      struct rlimit limit {};
      ::getrlimit(RLIMIT_NOFILE, &limit);
      limit.rlim_cur = limit.rlim_max;
      ::setrlimit(RLIMIT_NOFILE, &limit);
      char byte;
      if (::read(go[0], &byte, 1) != 1) ::_exit(1);
      int opened = 0;
      for (int i = 0; i < count; ++i) {
        const int fd = connectTo(port);
        if (fd < 0) continue;
        ++opened;
        const auto& m = messages[static_cast<std::size_t>(i) % messages.size()];
        (void)!::write(fd, m.data(), m.size());
      }
      (void)!::write(ready[1], &opened, sizeof opened);
      (void)!::read(hold[0], &byte, 1);
      ::_exit(0);
    }
    ::close(go[0]);
    ::close(ready[1]);
    ::close(hold[0]);
    go_ = go[1];
    ready_ = ready[0];
    hold_ = hold[1];
  }
  ~Flooder() {
    for (int fd : {go_, ready_, hold_})
      if (fd >= 0) ::close(fd);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }
  // Lets it connect; how many connections it opened.
  int run() {
    int opened = -1;
    if (::write(go_, "g", 1) != 1 || ::read(ready_, &opened, sizeof opened) != sizeof opened) return -1;
    return opened;
  }

 private:
  pid_t pid_ = -1;
  int go_ = -1, ready_ = -1, hold_ = -1;
};

}  // namespace

class ConnectionFlood : public SipCall {
 protected:
  std::string extraSipSettings() override { return extra_; }
  std::string extra_ = "conexoes_max = 65536\nconexoes_por_origem = 65536\n";

  void expectACallRingsAndIsAnswered() {
    auto call = ringingCall();
    ASSERT_EQ(board_->answerLine(1, 0), ResultCode::Ok);
    EXPECT_TRUE(call->waitEstablished(5s));
    EXPECT_EQ(board_->releaseLine(1), ResultCode::Ok);
    EXPECT_TRUE(eventually([&] { return board_->lines()->line(1).state() == HookState::OnHook; }));
  }
  void restartWith(const std::string& extra) {
    ASSERT_EQ(board_->stopDriver(), ResultCode::Ok);
    extra_ = extra;
    writeConfig(configText());
    ASSERT_EQ(board_->startDriver(), ResultCode::Ok);
  }
};

TEST_F(ConnectionFlood, PastTheDescriptorLimitTheProgramLivesAndAUdpCallIsAnswered) {
  LowerOpenFileLimit limit(400);
  Flooder flood(static_cast<std::uint16_t>(sipPort_), 1000);
  ASSERT_GT(flood.run(), 400);
  // Once the burst is over, the trace counts it: every connection has been taken or turned away.
  EXPECT_TRUE(eventually([&] {
    const auto text = refusalsText();
    return text.find("conexões TCP recusadas: ") != std::string::npos &&
           text.find("para não tomar os descritores") != std::string::npos;
  }));
  // What the window does when the operator presses a button: a thread, its event descriptor, a file.
  const int event = ::eventfd(0, EFD_CLOEXEC);
  EXPECT_GE(event, 0);
  if (event >= 0) ::close(event);
  bool ran = false;
  std::thread([&] { ran = true; }).join();
  EXPECT_TRUE(ran);

  // With every descriptor of the process taken (before any call, whose caller would free some
  // on its own time), what comes is accepted and closed with the spare descriptor, not left
  // queued for libre's loop to spin on.
  {
    Flooder more(static_cast<std::uint16_t>(sipPort_), 50);
    // Opened while it can be, and read again from its start.
    std::ifstream refusals(root_ / "state" / "kantorix4" / "placa-recusas.log");
    std::string text;
    const auto shedTraced = [&] {
      refusals.clear();
      refusals.seekg(0);
      text.assign(std::istreambuf_iterator<char>(refusals), std::istreambuf_iterator<char>());
      return text.find("sem descritor livre no processo") != std::string::npos;
    };
    std::vector<int> fillers;
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) fillers.push_back(fd);
    EXPECT_EQ(more.run(), 50);
    const bool shed = eventually(shedTraced);
    for (int fd : fillers) ::close(fd);
    EXPECT_TRUE(shed) << text;
  }
  expectACallRingsAndIsAnswered();
}

TEST_F(ConnectionFlood, IdleConnectionsCloseAndTheOldestIdleMakesRoom) {
  restartWith("conexoes_por_origem = 2\nconexao_ociosa = 5\n");
  const int first = connectTo(static_cast<std::uint16_t>(sipPort_));
  ASSERT_GE(first, 0);
  const auto probe = options(static_cast<std::uint16_t>(sipPort_), 1);
  ASSERT_EQ(::write(first, probe.data(), probe.size()), static_cast<ssize_t>(probe.size()));
  char answer[2048] = {};
  ASSERT_GT(::recv(first, answer, sizeof answer, 0), 0);
  EXPECT_EQ(statusOf(answer), 200);
  const int second = connectTo(static_cast<std::uint16_t>(sipPort_));
  const int third = connectTo(static_cast<std::uint16_t>(sipPort_));
  ASSERT_GE(second, 0);
  ASSERT_GE(third, 0);
  EXPECT_TRUE(closedByPeer(first, 3s)) << "the oldest idle connection of the source was kept\n" << traceText();
  EXPECT_FALSE(closedByPeer(third, 100ms));
  EXPECT_TRUE(closedByPeer(third, 10s)) << "an idle connection was kept past conexao_ociosa";
  for (int fd : {first, second, third}) ::close(fd);
}
