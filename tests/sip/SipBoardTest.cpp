// What the SIP line kind does at the edges: settings that keep the board from starting, a port
// that cannot be seized without a call, and the far-end tool turned to SIP.
#include <arpa/inet.h>

#include "FarEndClient.h"
#include "SipBoardFixture.h"

using namespace board::sip::testing;
using board::driver::ResultCode;
using board::line::HookState;

class SipBoard : public SipBoardFixture {
 protected:
  std::filesystem::path farEndSocket() override { return root_ / "run" / "linhas.sock"; }
  void SetUp() override {
    std::filesystem::create_directories(root_ / "run");
    std::filesystem::permissions(root_ / "run", std::filesystem::perms::owner_all);
    SipBoardFixture::SetUp();
  }
};

TEST_F(SipBoard, APortWithNoCallCannotBeAnswered) {
  EXPECT_EQ(board_->answerLine(1, 0), ResultCode::LineFailure);
  EXPECT_NE(board_->describeError(board::driver::toInt(ResultCode::LineFailure)).find("não há chamada para atender"),
            std::string::npos);
  EXPECT_EQ(board_->releaseLine(1), ResultCode::LineAlreadyOnHook);
  EXPECT_EQ(board_->lines()->line(1).state(), HookState::OnHook);
}

TEST_F(SipBoard, TheFarEndToolIsToldTheLinesAreSip) {
  ktx_farend_tool::FarEndClient client;
  std::string error;
  ASSERT_TRUE(client.connect(farEndSocket(), error)) << error;
  const auto reply = client.call({board::farend::CommandKind::Ring, 1, true, {}});
  EXPECT_FALSE(reply.ok);
  EXPECT_NE(reply.text.find("são linhas SIP"), std::string::npos) << reply.text;
  EXPECT_NE(reply.text.find(uri("porta1")), std::string::npos) << reply.text;
}

// A start that fails names the setting and why, and leaves the board stopped.
TEST_F(SipBoard, APortAlreadyInUseFailsTheStartNamingIt) {
  ASSERT_EQ(board_->stopDriver(), ResultCode::Ok);
  // Something else takes the board's SIP port.
  const int other = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(sipPort_));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(other, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  EXPECT_EQ(board_->startDriver(), ResultCode::LineFailure);
  const auto why = board_->describeError(board::driver::toInt(ResultCode::LineFailure));
  EXPECT_NE(why.find("[sip] porta " + std::to_string(sipPort_)), std::string::npos) << why;
  EXPECT_FALSE(board_->driverEnabled());
  ::close(other);
  EXPECT_EQ(board_->startDriver(), ResultCode::Ok);
}
