// SPDX-License-Identifier: BSD-3-Clause
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "FakeFarEndLines.h"
#include "SocketTestClient.h"
#include "farend/FarEndServer.h"
#include "support/TempFolder.h"

namespace board::farend {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::FakeFarEndLines;
using testing::SocketTestClient;

// Prepares a folder or socket file with a chosen mode, owner or kind, starts a FarEndServer on it,
// and checks whether start() accepts it and what is left on disk. The fixture supplies the paths
// but does not create the "kantorix4" folder, so a test that needs a particular folder makes it
// before start(). A second fixture, which needs root, hands files to another user or forks a child
// that connects as one. This number serves as both the user and the group id there.
constexpr uid_t kNobody = 65534;

// lstat looks at a link itself, not at its target. The mask drops the file type and keeps the
// permission, setuid, setgid and sticky bits: a socket's 0140600 becomes 0600.
mode_t modeOf(const fs::path& path) {
  struct stat status {};
  EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
  return status.st_mode & 07777;
}

// For paths shorter than sun_path. The zeroed struct and the copy limit keep the last byte as
// terminator.
sockaddr_un addressOf(const fs::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  return address;
}

// bind() creates the socket file and close() does not remove it, so the file stays with nobody
// listening. The folder has to exist already and the path has to be free.
void leaveDeadSocketAt(const fs::path& path) {
  const int leftover = ::socket(AF_UNIX, SOCK_STREAM, 0);
  const sockaddr_un address = addressOf(path);
  ASSERT_EQ(::bind(leftover, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ::close(leftover);
}

class SocketSecurityTest : public ::testing::Test {
 protected:
  fs::path folder() const { return temp_.path() / "kantorix4"; }
  fs::path socketPath() const { return folder() / "linhas.sock"; }

  // start()'s failure text, or empty when it started.
  std::string startError(FarEndServer& server) {
    std::string error;
    if (server.start(error)) return {};
    EXPECT_FALSE(error.empty());
    // The "?" keeps a failure without text from looking like a successful start to the caller.
    return error.empty() ? "?" : error;
  }

  testsupport::TempFolder temp_{"ktx-farend"};
  FakeFarEndLines lines_{2};
};

TEST_F(SocketSecurityTest, MakesAPrivateFolderAndAnOwnerOnlySocket) {
  const mode_t previous = ::umask(0);  // the server must not rely on the caller's umask
  FarEndServer server(lines_, socketPath());
  const std::string error = startError(server);
  ::umask(previous);
  // Checked only once the umask is back, because ASSERT leaves the test at once and would pass
  // umask 0 on to later tests.
  ASSERT_EQ(error, "");
  EXPECT_EQ(modeOf(folder()), 0700u);
  EXPECT_EQ(modeOf(socketPath()), 0600u);
  // symlink_status does not follow links, so a link to a socket would not pass.
  EXPECT_EQ(fs::symlink_status(socketPath()).type(), fs::file_type::socket);
}

TEST_F(SocketSecurityTest, RefusesARuntimeFolderOthersCanWriteUnlessItIsSticky) {
  // This is the parent of the socket's folder. chmod ignores the umask, so the mode in the message
  // is exactly 0777.
  ASSERT_EQ(::chmod(temp_.path().c_str(), 0777), 0);
  {
    FarEndServer server(lines_, socketPath());
    const std::string error = startError(server);
    EXPECT_NE(error.find("a pasta \"" + temp_.path().string() +
                         "\" pode ser alterada por outros usuários (modo 0777, sem o bit sticky)"),
              std::string::npos)
        << error;
    // The refusal comes before the server creates anything inside.
    EXPECT_FALSE(fs::exists(folder()));
  }
  ASSERT_EQ(::chmod(temp_.path().c_str(), 01777), 0);  // as /tmp is: nobody can move another's entries
  FarEndServer server(lines_, socketPath());
  EXPECT_EQ(startError(server), "");
}

TEST_F(SocketSecurityTest, RemovesItsSocketFromTheFolderItCheckedEvenWhenThePathNowLeadsElsewhere) {
  FarEndServer server(lines_, socketPath());
  ASSERT_EQ(startError(server), "");
  // The checked folder moves away and a link to someone else's takes its place.
  const fs::path moved = temp_.path() / "moved";
  const fs::path theirs = temp_.path() / "theirs";
  // Renaming keeps the same directory and the socket in it; only the path the server was given
  // stops leading there.
  fs::rename(folder(), moved);
  ASSERT_EQ(::mkdir(theirs.c_str(), 0700), 0);
  // A file of the same name waits where the old path now leads. If stop() went by path, it would
  // remove this one.
  std::ofstream(theirs / "linhas.sock") << "deles";
  ASSERT_EQ(::chmod((theirs / "linhas.sock").c_str(), 0644), 0);
  fs::create_directory_symlink(theirs, folder());
  server.stop();
  // Checks the entry itself without following it, so even a dangling link would count as still
  // there.
  EXPECT_FALSE(fs::exists(fs::symlink_status(moved / "linhas.sock"))) << "its own socket, where it was made";
  EXPECT_TRUE(fs::is_regular_file(theirs / "linhas.sock"));
  EXPECT_EQ(modeOf(theirs / "linhas.sock"), 0644u);
}

TEST_F(SocketSecurityTest, AFolderDeeperThanASocketAddressHoldsIsServed) {
  fs::path deep = temp_.path();
  while (deep.string().size() < sizeof(sockaddr_un::sun_path)) deep /= "pasta-funda";
  fs::create_directories(deep);
  FarEndServer server(lines_, deep / "kantorix4" / "linhas.sock");
  ASSERT_EQ(startError(server), "");
  // The full path does not fit a socket address, so the client goes through the folder's
  // descriptor, a path like /proc/self/fd/7/linhas.sock. The descriptor has to stay open until the
  // client has connected.
  const int folderFd = ::open((deep / "kantorix4").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folderFd, 0);
  SocketTestClient client("/proc/self/fd/" + std::to_string(folderFd) + "/linhas.sock");
  EXPECT_EQ(client.ask("PORTS\n"), "OK 2");
  ::close(folderFd);
}

TEST_F(SocketSecurityTest, RefusesAFolderOthersCanReach) {
  ASSERT_EQ(::mkdir(folder().c_str(), 0700), 0);
  // mkdir's mode passes through the umask and chmod's does not, so the folder is exactly 0755.
  ASSERT_EQ(::chmod(folder().c_str(), 0755), 0);
  FarEndServer server(lines_, socketPath());
  const std::string error = startError(server);
  EXPECT_NE(error.find(folder().string()), std::string::npos) << error;
  EXPECT_NE(error.find("0755"), std::string::npos) << error;
  EXPECT_FALSE(fs::exists(socketPath()));
}

TEST_F(SocketSecurityTest, RefusesAFolderThatIsASymbolicLink) {
  // The target is private and has the right owner, which leaves the link as the only ground for
  // refusal.
  const fs::path real = temp_.path() / "real";
  ASSERT_EQ(::mkdir(real.c_str(), 0700), 0);
  fs::create_directory_symlink(real, folder());
  FarEndServer server(lines_, socketPath());
  const std::string error = startError(server);
  EXPECT_NE(error.find(folder().string()), std::string::npos) << error;
  EXPECT_NE(error.find("link simbólico"), std::string::npos) << error;
  // Looks in the target directly, where a server that followed the link would have put its socket.
  EXPECT_FALSE(fs::exists(real / "linhas.sock"));
}

TEST_F(SocketSecurityTest, RefusesAFolderPathThatIsAFile) {
  std::ofstream(folder()) << "x";
  FarEndServer server(lines_, socketPath());
  EXPECT_NE(startError(server).find(folder().string()), std::string::npos);
}

TEST_F(SocketSecurityTest, ReplacesItsOwnDeadSocketOnly) {
  {
    // The first server lives until the end of this block, so the rival meets a socket that
    // answers.
    FarEndServer first(lines_, socketPath());
    ASSERT_EQ(startError(first), "");
    // A socket some board still answers on is not stale.
    FarEndServer rival(lines_, socketPath());
    EXPECT_NE(startError(rival).find("outra placa"), std::string::npos);
  }
  // bind() fails on a path that exists, so this also relies on the first server having removed its
  // socket when the block ended.
  leaveDeadSocketAt(socketPath());  // as a board that died without stop() would
  FarEndServer server(lines_, socketPath());
  ASSERT_EQ(startError(server), "");
  // An answer here comes from the new server, since the leftover socket has no listener.
  SocketTestClient client(socketPath());
  EXPECT_EQ(client.ask("PORTS\n"), "OK 2");
}

TEST_F(SocketSecurityTest, NeverRemovesSomethingThatIsNotASocket) {
  ASSERT_EQ(::mkdir(folder().c_str(), 0700), 0);
  std::ofstream(socketPath()) << "não é meu";
  FarEndServer server(lines_, socketPath());
  EXPECT_NE(startError(server), "");
  // A failed start has to leave the file in place as well as report an error.
  EXPECT_TRUE(fs::is_regular_file(socketPath()));
}

class SocketSecurityAsRootTest : public SocketSecurityTest {
 protected:
  void SetUp() override {
    // Skipping in SetUp keeps the test body from running. Without root, chown and the change of
    // user would fail.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    // Only the board's own folder may stand in the way of user 65534.
    ASSERT_EQ(::chmod(temp_.path().c_str(), 0711), 0);
  }

  // Runs `body` in a child process as user and group 65534; its exit code. The server's
  // thread runs on in the parent, so the child keeps to plain system calls.
  template <typename Body>
  static int asNobody(Body body) {
    const pid_t child = ::fork();
    if (child == 0) {
      // Groups go first and the user last, because after setuid the process may no longer change
      // its groups. Code 100 marks a failure here, apart from the codes the bodies return. _exit
      // skips the exit handlers and stdio buffers inherited from the test process.
      if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(100);
      ::_exit(body());
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // 101 means that the child did not exit normally, for example after a signal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 101;
  }
};

TEST_F(SocketSecurityAsRootTest, RefusesAFolderOwnedBySomeoneElse) {
  ASSERT_EQ(::mkdir(folder().c_str(), 0700), 0);
  // The mode stays 0700, so the owner is all that is wrong. Root could still use the folder, so
  // the refusal has to come from the server's own check.
  ASSERT_EQ(::chown(folder().c_str(), kNobody, kNobody), 0);
  FarEndServer server(lines_, socketPath());
  const std::string error = startError(server);
  EXPECT_NE(error.find(folder().string()), std::string::npos) << error;
  EXPECT_NE(error.find("outro usuário"), std::string::npos) << error;
}

TEST_F(SocketSecurityAsRootTest, RefusesASocketFileOwnedBySomeoneElse) {
  ASSERT_EQ(::mkdir(folder().c_str(), 0700), 0);
  leaveDeadSocketAt(socketPath());
  // With its original owner this dead socket would simply be replaced; the change of owner is what
  // turns the start into a refusal. lchown changes the entry itself.
  ASSERT_EQ(::lchown(socketPath().c_str(), kNobody, kNobody), 0);
  FarEndServer server(lines_, socketPath());
  EXPECT_NE(startError(server), "");
  EXPECT_TRUE(fs::exists(fs::symlink_status(socketPath())));
}

TEST_F(SocketSecurityAsRootTest, AnotherUserCannotReachTheSocket) {
  FarEndServer server(lines_, socketPath());
  ASSERT_EQ(startError(server), "");
  // Built before the fork, so the child only has to make system calls.
  const sockaddr_un address = addressOf(socketPath());
  const int code = asNobody([&address] {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const int connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    // Only EACCES passes. A refused connection, for instance, would mean that the user got as far
    // as the socket.
    return connected != 0 && errno == EACCES ? 0 : 1;
  });
  EXPECT_EQ(code, 0) << "the private folder and the socket's mode must keep user 65534 out";
}

TEST_F(SocketSecurityAsRootTest, AnotherUserWhoReachesTheSocketIsTurnedAway) {
  FarEndServer server(lines_, socketPath());
  ASSERT_EQ(startError(server), "");
  // Open the way on purpose, so that only the peer check stands between them and the lines.
  ASSERT_EQ(::chmod(folder().c_str(), 0711), 0);
  // On Linux, connecting needs write permission on the socket file as well as search permission on
  // its folder.
  ASSERT_EQ(::chmod(socketPath().c_str(), 0666), 0);
  const sockaddr_un address = addressOf(socketPath());
  // The exit code names the step that failed: 2 connecting, 3 a read error or timeout, 4 a reply
  // that is not ERR, 5 not exactly one line, 6 a reply that fills the buffer.
  const int code = asNobody([&address] {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return 2;
    constexpr char kRing[] = "RING 1 on\n";
    // The server may already have closed, so the result does not matter, and MSG_NOSIGNAL keeps
    // that from killing the child with SIGPIPE. The size leaves out the string's terminating zero.
    [[maybe_unused]] const ssize_t sent = ::send(fd, kRing, sizeof kRing - 1, MSG_NOSIGNAL);
    // One ERR line, then the close: read until end of file, or give up after 2 s.
    const timeval patience{2, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    // Zeroed, with the last byte never written, so the text stays terminated for the string
    // functions below.
    char received[512] = {};
    std::size_t used = 0;
    for (;;) {
      const ssize_t got = ::recv(fd, received + used, sizeof received - 1 - used, 0);
      if (got == 0 || (got < 0 && errno == ECONNRESET)) break;  // reset: the server left our line unread
      if (got < 0) return 3;
      used += static_cast<std::size_t>(got);
      // A full buffer would make the next recv ask for 0 bytes and return 0, which would pass for
      // the end of the stream.
      if (used == sizeof received - 1) return 6;
    }
    if (std::strncmp(received, "ERR ", 4) != 0) return 4;
    const char* newline = std::strchr(received, '\n');
    // The first newline has to be the last character: "ERR x\n" gives 0, "ERR x\nOK\n" gives 5.
    return newline != nullptr && newline[1] == '\0' ? 0 : 5;
  });
  EXPECT_EQ(code, 0);
  // Checked in the parent, because the child has only its own copy of the lines.
  EXPECT_FALSE(lines_.at(1).ringSignal());
  EXPECT_FALSE(lines_.at(1).callerPresent());
}

}  // namespace
}  // namespace board::farend
