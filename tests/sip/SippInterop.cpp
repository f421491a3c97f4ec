// The board against a SIP implementation that is not ours: sipp places the call, the board
// rings, is answered by the test, and the call ends with sipp's BYE.
#include <sys/wait.h>

#include <cstdlib>

#include "SipBoardFixture.h"

using namespace board::sip::testing;
using board::driver::ResultCode;
using board::line::HookState;

namespace {

bool haveSipp() { return std::system("command -v sipp >/dev/null 2>&1") == 0; }

}  // namespace

class SippCallsTheBoard : public SipBoardFixture {
 protected:
  int sippStatus_ = -1;
};

TEST_F(SippCallsTheBoard, ACallRingsIsAnsweredAndEndsWithTheCallersBye) {
  if (!haveSipp()) GTEST_SKIP() << "sipp (Debian sip-tester) is not installed";
  const std::string command = "timeout 20 sipp -sn uac -s porta1 -m 1 -d 500 -i 127.0.0.1 -p " +
                              std::to_string(freeLoopbackPort()) + " -timeout 15s -nostdin -trace_err " +
                              "-error_file " + (root_ / "sipp-errors.log").string() + " 127.0.0.1:" +
                              std::to_string(sipPort_) + " >" + (root_ / "sipp.log").string() + " 2>&1";
  std::thread caller([&] { sippStatus_ = std::system(command.c_str()); });
  // The ring comes from the media thread, frame by frame.
  const bool rang = waitFor([&] {
    step(1);
    return rings() > 0;
  });
  EXPECT_TRUE(rang);
  EXPECT_EQ(board_->lines()->line(1).state(), HookState::Ringing);
  if (rang) {
    EXPECT_EQ(board_->answerLine(1, 0), ResultCode::Ok);
  }
  caller.join();
  EXPECT_TRUE(WIFEXITED(sippStatus_) && WEXITSTATUS(sippStatus_) == 0) << "sipp failed; see " << root_;
  EXPECT_TRUE(waitFor([&] { return board_->lines()->line(1).state() == HookState::OnHook; }));
}
