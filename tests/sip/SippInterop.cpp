// SPDX-License-Identifier: BSD-3-Clause
// The board against a SIP implementation that is not ours: sipp places the call, the board
// rings, is answered by the test, and the call ends with sipp's BYE.
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "SipBoardFixture.h"
#include "support/RawSockets.h"

using namespace board::sip::testing;
using board::driver::ResultCode;
using board::line::HookState;

namespace {

bool haveSipp() { return std::system("command -v sipp >/dev/null 2>&1") == 0; }

}  // namespace

class SippCallsTheBoard : public SipBoardFixture {
 protected:
  // Runs sipp as the caller of port 1 on a thread of its own; `scenario` is "-sn uac" or a file.
  void call(const std::string& scenario) {
    const std::string command =
        "timeout 30 sipp " + scenario + " -s porta1 -m 1 -i 127.0.0.1 -mi 127.0.0.1 -p " +
        std::to_string(freeLoopbackPort()) + " -mp " + std::to_string(testsupport::sippMediaPort()) +
        " -timeout 20s -nostdin -trace_err -error_file " + (root_ / "sipp-errors.log").string() +
        " 127.0.0.1:" + std::to_string(sipPort_) + " >" + (root_ / "sipp.log").string() + " 2>&1";
    caller_ = std::thread([this, command] { status_ = std::system(command.c_str()); });
  }
  // Steps the media clock until the ring comes, then answers.
  void answerWhenItRings() {
    ASSERT_TRUE(eventually([&] {
      step(1);
      return rings() > 0;
    }));
    EXPECT_EQ(board_->lines()->line(1).state(), HookState::Ringing);
    ASSERT_EQ(board_->answerLine(1, 0), ResultCode::Ok);
  }
  // What sipp said and complained of, for a failing test's message.
  std::string sippReport() const {
    std::string report;
    for (const char* name : {"sipp.log", "sipp-errors.log"}) {
      std::ifstream in(root_ / name);
      report += std::string("--- ") + name + "\n" + std::string(std::istreambuf_iterator<char>(in), {});
    }
    return report;
  }
  bool sippSucceeded() {
    if (caller_.joinable()) caller_.join();
    return WIFEXITED(status_) && WEXITSTATUS(status_) == 0;
  }
  void TearDown() override {
    if (caller_.joinable()) caller_.join();
    SipBoardFixture::TearDown();
  }

  std::thread caller_;
  int status_ = -1;
};

TEST_F(SippCallsTheBoard, ACallRingsIsAnsweredAndEndsWithTheCallersBye) {
  if (!haveSipp()) GTEST_SKIP() << "sipp (Debian sip-tester) is not installed";
  call("-sn uac -d 500");
  answerWhenItRings();
  EXPECT_TRUE(sippSucceeded()) << "see " << root_ / "sipp.log";
  EXPECT_TRUE(eventually([&] { return board_->lines()->line(1).state() == HookState::OnHook; }));
}

TEST_F(SippCallsTheBoard, KeysSentAsTelephoneEventsAreReportedOnceEach) {
  if (!haveSipp()) GTEST_SKIP() << "sipp (Debian sip-tester) is not installed";
  if (!testsupport::rawSocketsAllowed()) GTEST_SKIP() << testsupport::kNeedsRawSockets;
  call("-sf " KTX_SIPP_SCENARIOS "/uac-keys.xml");
  answerWhenItRings();
  const bool heard = eventually(
      [&] {
        step(1);
        return digits().size() >= 2;
      },
      std::chrono::seconds(10));
  EXPECT_TRUE(heard);
  EXPECT_TRUE(sippSucceeded()) << "see " << root_ / "sipp.log";
  step(5);
  EXPECT_EQ(digits(), (std::vector<std::pair<int, int>>{{1, 1}, {1, 2}}));
  EXPECT_TRUE(eventually([&] { return board_->lines()->line(1).state() == HookState::OnHook; }));
}

TEST_F(SippCallsTheBoard, AnUpdateHoldsTheCallAndAnotherResumesIt) {
  if (!haveSipp()) GTEST_SKIP() << "sipp (Debian sip-tester) is not installed";
  call("-sf " KTX_SIPP_SCENARIOS "/uac-update.xml");
  answerWhenItRings();
  EXPECT_TRUE(sippSucceeded()) << "see " << root_ / "sipp.log"
                               << " and " << root_ / "sipp-errors.log";
  EXPECT_TRUE(eventually([&] { return board_->lines()->line(1).state() == HookState::OnHook; }));
  EXPECT_TRUE(eventually([&] { return traceText().find("retomada da espera") != std::string::npos; }));
  EXPECT_NE(traceText().find("em espera (inactive)"), std::string::npos);
}

// Session timers (RFC 4028) on the board's clock: calls that send no RTP are kept up for this
// long, so that only the session timer can end them.
class SippSessionTimers : public SippCallsTheBoard {
 protected:
  std::string extraSipSettings() override { return "tempo_sem_rtp = 3600\n"; }
  static constexpr int kSessionSeconds_frames = 1000 / board::kFrame_ms;
};

TEST_F(SippSessionTimers, ARefreshByUpdateKeepsTheCallUpPastTheInterval) {
  if (!haveSipp()) GTEST_SKIP() << "sipp (Debian sip-tester) is not installed";
  call("-sf " KTX_SIPP_SCENARIOS "/uac-session-refresh.xml");
  answerWhenItRings();
  // 50 s before the refresh and 50 s after: past the 60 s a session of 90 s may go unrefreshed.
  step(50 * kSessionSeconds_frames);
  ASSERT_TRUE(eventually([&] { return traceText().find("sessão renovada por UPDATE") != std::string::npos; },
                         std::chrono::seconds(10)))
      << traceText();
  step(50 * kSessionSeconds_frames);
  EXPECT_TRUE(sippSucceeded()) << sippReport();
  EXPECT_TRUE(eventually([&] { return board_->lines()->line(1).state() == HookState::OnHook; }));
  const auto trace = traceText();
  EXPECT_NE(trace.find("a sessão expira em 90 s sem renovação (Session-Expires); renova quem ligou"), std::string::npos)
      << trace;
  EXPECT_NE(trace.find("terminada: o chamador desligou"), std::string::npos) << trace;
}

// libre answers a re-INVITE itself, without Session-Expires, which ends the timer for the caller
// (RFC 4028 7.2), whatever the re-INVITE asked, a too short interval included: the board's must
// end too, or it would hang up on a caller that did right; and the trace says so once, not that
// the session was refreshed.
class SippReinviteRefresh : public SippSessionTimers, public testing::WithParamInterface<int> {};

TEST_P(SippReinviteRefresh, EndsTheTimerOnBothSides) {
  if (!haveSipp()) GTEST_SKIP() << "sipp (Debian sip-tester) is not installed";
  call("-sf " KTX_SIPP_SCENARIOS "/uac-session-reinvite.xml -key reinvite_expires " + std::to_string(GetParam()));
  answerWhenItRings();
  step(50 * kSessionSeconds_frames);
  ASSERT_TRUE(eventually([&] { return traceText().find("a sessão deixa de expirar") != std::string::npos; },
                         std::chrono::seconds(10)))
      << traceText() << sippReport();
  step(70 * kSessionSeconds_frames);
  EXPECT_TRUE(sippSucceeded()) << sippReport();
  EXPECT_TRUE(eventually([&] { return board_->lines()->line(1).state() == HookState::OnHook; }));
  EXPECT_NE(traceText().find("terminada: o chamador desligou"), std::string::npos) << traceText();
  EXPECT_EQ(traceText().find("sessão renovada por re-INVITE"), std::string::npos) << traceText();
}

// The interval asked for again, and one below the board's Min-SE.
INSTANTIATE_TEST_SUITE_P(SessionTimers, SippReinviteRefresh, testing::Values(90, 60),
                         [](const testing::TestParamInfo<int>& p) { return std::to_string(p.param) + "s"; });

TEST_F(SippSessionTimers, ACallWhoseRefresherStopsIsEndedWithBye) {
  if (!haveSipp()) GTEST_SKIP() << "sipp (Debian sip-tester) is not installed";
  call("-sf " KTX_SIPP_SCENARIOS "/uac-session-expire.xml");
  answerWhenItRings();
  step(55 * kSessionSeconds_frames);
  // Not yet: 90 s less 30 s.
  EXPECT_EQ(board_->lines()->line(1).state(), HookState::OffHook);
  step(6 * kSessionSeconds_frames);
  EXPECT_TRUE(eventually([&] { return board_->lines()->line(1).state() == HookState::OnHook; }));
  EXPECT_TRUE(sippSucceeded()) << sippReport();
  EXPECT_NE(traceText().find("terminada: quem ligou não renovou a sessão (Session-Expires 90 s)"), std::string::npos)
      << traceText();
}

TEST_F(SippCallsTheBoard, RequiringReliableProvisionalsOrATooShortSessionIsRefused) {
  if (!haveSipp()) GTEST_SKIP() << "sipp (Debian sip-tester) is not installed";
  call("-sf " KTX_SIPP_SCENARIOS "/uac-refused-extensions.xml");
  EXPECT_TRUE(sippSucceeded()) << sippReport();
  EXPECT_EQ(rings(), 0u);
  // Refusals are traced apart from the calls.
  EXPECT_TRUE(eventually([&] {
    const auto refusals = refusalsText();
    return refusals.find("420 Bad Extension") != std::string::npos &&
           refusals.find("422 Session Interval Too Small") != std::string::npos;
  })) << refusalsText();
}

// A caller that takes no UPDATE is refreshed by re-INVITE, which says the interval as the UPDATE
// does, and whose answer sets the timer going again: a second refresh comes an interval later.
TEST_F(SippSessionTimers, ACallerWithoutUpdateIsRefreshedByReinviteEachHalfInterval) {
  if (!haveSipp()) GTEST_SKIP() << "sipp (Debian sip-tester) is not installed";
  call("-sf " KTX_SIPP_SCENARIOS "/uac-session-board-reinvites.xml");
  answerWhenItRings();
  const auto refreshes = [&] {
    const auto trace = traceText();
    int count = 0;
    for (auto at = trace.find("sessão renovada por re-INVITE da placa"); at != std::string::npos;
         at = trace.find("sessão renovada por re-INVITE da placa", at + 1))
      ++count;
    return count;
  };
  for (int refresh = 1; refresh <= 2; ++refresh) {
    step(46 * kSessionSeconds_frames);
    ASSERT_TRUE(eventually([&] { return refreshes() == refresh; }, std::chrono::seconds(10)))
        << traceText() << sippReport();
  }
  EXPECT_TRUE(sippSucceeded()) << sippReport();
  EXPECT_TRUE(eventually([&] { return board_->lines()->line(1).state() == HookState::OnHook; }));
  const auto trace = traceText();
  EXPECT_NE(trace.find("(quem ligou não aceita UPDATE; Session-Expires 90 s)"), std::string::npos) << trace;
  EXPECT_EQ(trace.find("a sessão deixa de expirar"), std::string::npos) << trace;
  EXPECT_NE(trace.find("terminada: o chamador desligou"), std::string::npos) << trace;
}

TEST_F(SippSessionTimers, AReinviteThatCrossesTheBoardsRefreshIsRefusedWith491) {
  if (!haveSipp()) GTEST_SKIP() << "sipp (Debian sip-tester) is not installed";
  call("-sf " KTX_SIPP_SCENARIOS "/uac-session-reinvites-crossed.xml");
  answerWhenItRings();
  step(46 * kSessionSeconds_frames);
  ASSERT_TRUE(
      eventually([&] { return traceText().find("sessão renovada por re-INVITE da placa") != std::string::npos; },
                 std::chrono::seconds(10)))
      << traceText() << sippReport();
  EXPECT_TRUE(sippSucceeded()) << sippReport();
  EXPECT_TRUE(eventually([&] { return board_->lines()->line(1).state() == HookState::OnHook; }));
  EXPECT_NE(traceText().find("re-INVITE de quem ligou recusado (491): cruzou com o re-INVITE da placa"),
            std::string::npos)
      << traceText();
}

TEST_F(SippSessionTimers, WhenTheCallerAsksTheBoardRefreshesByUpdateHalfwayThrough) {
  if (!haveSipp()) GTEST_SKIP() << "sipp (Debian sip-tester) is not installed";
  call("-sf " KTX_SIPP_SCENARIOS "/uac-session-board-refreshes.xml");
  answerWhenItRings();
  step(46 * kSessionSeconds_frames);
  ASSERT_TRUE(eventually([&] { return traceText().find("sessão renovada por UPDATE da placa") != std::string::npos; },
                         std::chrono::seconds(10)))
      << traceText() << sippReport();
  EXPECT_TRUE(sippSucceeded()) << sippReport();
  EXPECT_TRUE(eventually([&] { return board_->lines()->line(1).state() == HookState::OnHook; }));
}
