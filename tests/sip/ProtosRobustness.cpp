// SPDX-License-Identifier: BSD-3-Clause
// The PROTOS c07-sip robustness cases (thousands of malformed INVITEs) against a started board
// with SIP lines: the board keeps answering after every case, and port 1 still takes a normal
// call at the end. KTX_PROTOS_RANGE selects the cases ("0-400" unless told); KTX_PROTOS_DIR
// points at another copy of the suite than the one kept here.
#include <sys/wait.h>

#include <cstdlib>

#include "SipBoardFixture.h"

using namespace board::sip::testing;
using board::driver::ResultCode;
using board::line::HookState;

namespace {

std::filesystem::path protosSuite() {
  if (const char* dir = std::getenv("KTX_PROTOS_DIR"); dir && *dir) return dir;
  return KTX_PROTOS_SUITE;
}

std::pair<int, int> protosRange() {
  const char* range = std::getenv("KTX_PROTOS_RANGE");
  int first = 0, last = 400;
  if (range && std::sscanf(range, "%d-%d", &first, &last) != 2) first = 0, last = 400;
  return {first, last};
}

int run(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

class Protos : public SipBoardFixture {};

TEST_F(Protos, TheBoardSurvivesTheMalformedInvitesAndStillAnswersACall) {
  const auto suite = protosSuite();
  if (!std::filesystem::exists(suite / "cases.tar.xz") || run("command -v python3 sipp >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "the PROTOS suite (" << suite << "), python3 or sipp is missing";
  ASSERT_EQ(run("tar xJf '" + (suite / "cases.tar.xz").string() + "' -C '" + root_.string() + "'"), 0);
  const auto [first, last] = protosRange();
  const std::string target = "127.0.0.1:" + std::to_string(sipPort_);
  const auto log = root_ / "protos.log";
  const int verdict = run("timeout 3000 python3 '" + (suite / "run.py").string() + "' --cases '" +
                          (root_ / "cases").string() + "' --target " + target + " --touri porta1@" + target +
                          " --lport " + std::to_string(freeLoopbackPort()) + " --start " + std::to_string(first) +
                          " --stop " + std::to_string(last) + " --validcase >'" + log.string() + "' 2>&1");
  std::system(("tail -n 2 '" + log.string() + "'").c_str());
  EXPECT_EQ(verdict, 0) << "the board stopped answering; see " << log;

  // Whatever the cases left ringing has been cancelled: a normal call still gets through.
  ASSERT_TRUE(eventually([&] { return board_->lines()->line(1).state() == HookState::OnHook; }));
  const auto before = rings();
  int sipp = -1;
  std::thread caller([&] {
    sipp = run("timeout 30 sipp -sn uac -s porta1 -m 1 -d 200 -i 127.0.0.1 -mi 127.0.0.1 -p " +
               std::to_string(freeLoopbackPort()) + " -mp " + std::to_string(testsupport::sippMediaPort()) +
               " -timeout 20s -nostdin " + target + " >'" + (root_ / "sipp.log").string() + "' 2>&1");
  });
  const bool rang = eventually([&] {
    step(1);
    return rings() > before;
  });
  if (rang) {
    EXPECT_EQ(board_->answerLine(1, 0), ResultCode::Ok);
  }
  caller.join();
  EXPECT_TRUE(rang);
  EXPECT_EQ(sipp, 0);
}
