// SPDX-License-Identifier: BSD-3-Clause
// More boards than one machine: Kamailio's dispatcher on the PBX host spreads the calls for a
// queue over a board on the board's host (this process) and one on a second host (a process of
// its own), probing both with OPTIONS. When the second stops, new calls go to the first and
// none is lost.
#include <csignal>

#include "PbxFixture.h"

using namespace ktx::net_test;

namespace {

std::size_t countOf(const std::string& text, const std::string& part) {
  std::size_t found = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++found;
  return found;
}

}  // namespace

class BoardsBehindTheDispatcher : public PbxFixture {
 protected:
  static constexpr int kSecondBoardPort = 5060;  // alone on its host
  static constexpr int kCallsEach = 4;

  void prepareKamailio(const std::filesystem::path& folder,
                       const std::function<std::string(std::string)>& fill) override {
    PbxFixture::prepareKamailio(folder, fill);
    sipPort_ = freeLoopbackPort();
    // Flags 9: inactive and probed, so that each is taken once it answers OPTIONS.
    std::ofstream(folder / "dispatcher.list") << "1 sip:" << Addresses::kBoard << ":" << sipPort_ << " 9\n"
                                              << "1 sip:" << Addresses::kBoard2 << ":" << kSecondBoardPort << " 9\n";
  }
  void TearDown() override {
    answering_ = false;
    if (answerer_.joinable()) answerer_.join();
    second_.reset();
    PbxFixture::TearDown();
  }

  // The second board, on its host, with the same synthetic phrases as this one.
  void startTheSecondBoard() {
    second_.emplace("placa2", network().namespaceOf(Host::Board2));
    const auto config = second_->folder() / "config" / "kantorix4" / "kantorix4.conf";
    std::filesystem::create_directories(config.parent_path());
    std::ofstream(config) << "[placa]\nlinha = sip\nportas = 4\n[sip]\nendereco = " << Addresses::kBoard2
                          << "\nporta = " << kSecondBoardPort << "\nrtp = 30000-39999\ntempo_sem_rtp = 5\n";
    second_->start({KTX_TEST_BOARD, second_->folder().string(), (root_ / "StockSigs").string()});
  }
  std::string secondBoardSaid() const { return second_->tail("output.log", 64 * 1024); }
  // This board answers every call on port 1 and speaks on it, until the test ends.
  void answerEveryCall() {
    answerer_ = std::thread([this] {
      while (answering_) {
        if (!eventually([&] { return !answering_ || ringsOn(1) > answered_; }, 100ms) || !answering_) continue;
        if (eventually([&] { return board_->lines()->line(1).state() == HookState::Ringing; }, 2s) &&
            board_->answerLine(1, 0) == ResultCode::Ok)
          board_->play(SpeechKind::Currency, 1, u"12,34", u"", u"", 0);
        ++answered_;
      }
    });
  }
  std::unique_ptr<ktx::sip_test::SippUas> callTheQueue() {
    return std::make_unique<ktx::sip_test::SippUas>(
        "uac-short.xml", ktx::sip_test::Transport::Udp, kCallsEach,
        ktx::sip_test::SippSite{network().namespaceOf(Host::Phone),
                                Addresses::kPhone,
                                std::string(Addresses::kPbx) + ":" + std::to_string(kamailio_->port()),
                                "fila",
                                {{"sdp_address", Addresses::kPhone}},
                                60,
                                true,
                                {"-l", "1"}});
  }
  bool kamailioLogged(const std::string& part, std::chrono::milliseconds timeout = 10s) const {
    return eventually([&] { return kamailio_->wholeLog().find(part) != std::string::npos; }, timeout);
  }

  std::optional<ktx::sip_test::PeerProcess> second_;
  std::atomic<bool> answering_{true};
  std::atomic<std::size_t> answered_{0};
  std::thread answerer_;
};

TEST_F(BoardsBehindTheDispatcher, CallsAreSpreadOverBothBoardsAndGoToTheOtherWhenOneStops) {
  startTheSecondBoard();
  ASSERT_TRUE(eventually([&] { return secondBoardSaid().find("iniciou") != std::string::npos; }, 10s))
      << secondBoardSaid();
  const std::string first = "sip:" + std::string(Addresses::kBoard) + ":" + std::to_string(sipPort_);
  const std::string second = "sip:" + std::string(Addresses::kBoard2) + ":" + std::to_string(kSecondBoardPort);
  // Taken once each answers the dispatcher's OPTIONS.
  ASSERT_TRUE(kamailioLogged("placa de volta: " + first)) << kamailio_->log();
  ASSERT_TRUE(kamailioLogged("placa de volta: " + second)) << kamailio_->log();
  answerEveryCall();

  auto calls = callTheQueue();
  ASSERT_TRUE(calls->ready()) << calls->report();
  EXPECT_EQ(calls->waitExit(40s), 0) << calls->report() << kamailio_->log();
  const std::size_t firstTook = ringsOn(1);
  const std::size_t secondTook = countOf(secondBoardSaid(), "atendida: 0");
  EXPECT_EQ(firstTook + secondTook, static_cast<std::size_t>(kCallsEach)) << secondBoardSaid();
  EXPECT_GE(firstTook, 1u);
  EXPECT_GE(secondTook, 1u) << secondBoardSaid();
  EXPECT_EQ(countOf(secondBoardSaid(), "tecla 1"), secondTook) << secondBoardSaid();

  // The second board stops; every new call is answered by the first.
  second_.reset();
  auto after = callTheQueue();
  ASSERT_TRUE(after->ready()) << after->report();
  EXPECT_EQ(after->waitExit(60s), 0) << "a call was lost" << after->report() << kamailio_->log();
  EXPECT_EQ(ringsOn(1), firstTook + kCallsEach);
  // Marked down by the failed call (its R-URI then names the port) or by the probing.
  const std::string down = "placa fora: sip:";
  const std::string where = std::string(Addresses::kBoard2) + ":" + std::to_string(kSecondBoardPort);
  EXPECT_TRUE(eventually(
      [&] {
        const auto log = kamailio_->wholeLog();
        return log.find(down + where) != std::string::npos || log.find(down + "porta1@" + where) != std::string::npos;
      },
      10s))
      << kamailio_->log();
  EXPECT_EQ(traceLinesWith("] tecla 1"), firstTook + kCallsEach) << traceText();
}
