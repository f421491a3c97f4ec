// SPDX-License-Identifier: BSD-3-Clause
// The figures of a flood (run by hand: ctest -C flood -R sip.flood): sipp sends 300 INVITEs a
// second for 20 s to 100 ports from callers that vanish at once, the media clock running at
// its real pace; then how long the last port still rings, and whether a normal call rings.
// KTX_FLOOD_RING_S sets tempo_de_toque (10 unless told).
#include <atomic>
#include <cstdlib>
#include <fstream>

#include "SipCallFixture.h"
#include "support/RealTimePacer.h"

namespace {

// Gives the ring time for the board's configuration and for the wait after the flood. Unset, not a
// number or below 5 means 10: "3" gives 10 and "30" gives 30. The flood itself runs on three
// threads: one steps the board, one samples the ringing ports, and the test's own blocks in sipp,
// then places the normal call and prints the figures.
int ringTime_s() {
  const char* set = std::getenv("KTX_FLOOD_RING_S");
  return set && std::atoi(set) >= 5 ? std::atoi(set) : 10;
}

// Sets both the board's port count and the users sipp calls, so that the flood reaches each port.
constexpr int kPorts = 100;

}  // namespace

class Flood : public SipCall {
 protected:
  std::string configText() override {
    // Kept in sipPort_ because the sipp command must aim at the same port the board is given here.
    sipPort_ = freeLoopbackPort();
    return "[placa]\nlinha = sip\nportas = " + std::to_string(kPorts) +
           "\n[gravacao]\nativa = nao\n[sip]\n"
           "endereco = 127.0.0.1\nporta = " +
           std::to_string(sipPort_) + "\nrtp = 30000-39999\ntempo_de_toque = " + std::to_string(ringTime_s()) + "\n";
  }
  int portsRinging() {
    int n = 0;
    for (int p = 1; p <= kPorts; ++p) n += board_->lines()->line(p).state() == HookState::Ringing;
    return n;
  }
};

TEST_F(Flood, VanishingCallersDoNotKeepThePortsAndANormalCallStillRings) {
  if (std::system("command -v sipp >/dev/null 2>&1") != 0) GTEST_SKIP() << "sipp is missing";
  {
    std::ofstream users(root_ / "users.csv");
    users << "SEQUENTIAL\n";
    for (int p = 1; p <= kPorts; ++p) users << "porta" << p << "\n";
  }
  testsupport::RealTimePacer clock(std::chrono::milliseconds(board::kFrame_ms), [&] {
    step(1);
    return true;
  });
  const std::string sipp = "timeout 60 sipp -sf '" + std::string(KTX_SIPP_SCENARIOS) + "/uac-vanish.xml' -inf '" +
                           (root_ / "users.csv").string() + "' -r 300 -m 6000 -l 20000 -i 127.0.0.1 -p " +
                           std::to_string(freeLoopbackPort()) + " -mi 127.0.0.1 -mp " +
                           std::to_string(testsupport::sippMediaPort()) +
                           " -default_behaviors none -nostdin -timeout 40s 127.0.0.1:" + std::to_string(sipPort_) +
                           " >'" + (root_ / "sipp.log").string() + "' 2>&1";
  int mostRinging = 0;
  std::atomic<bool> flooding{true};
  std::thread watch([&] {
    while (flooding) {
      mostRinging = std::max(mostRinging, portsRinging());
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  const auto start = std::chrono::steady_clock::now();
  const int sippStatus = std::system(sipp.c_str());
  const auto floodEnd = std::chrono::steady_clock::now();
  flooding = false;
  watch.join();
  const int ringingAtEnd = portsRinging();
  const bool allFree = eventually([&] { return portsRinging() == 0; }, std::chrono::seconds(ringTime_s() + 5));
  const auto freeAfter_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - floodEnd).count();
  const auto before = rings();
  auto call = agent_.call(uri("porta1"));
  const bool rang = call->waitForStatus(180, 5s) && eventually([&] { return rings() > before; });
  clock.stop();
  const auto trace = traceText();
  auto count = [&](const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = 0; (at = trace.find(part, at)) != std::string::npos; at += part.size()) ++n;
    return n;
  };
  std::size_t leftOut = 0;
  for (std::size_t at = 0; (at = trace.find("(mais ", at)) != std::string::npos; at += 6)
    leftOut += std::strtoul(trace.c_str() + at + 6, nullptr, 10);
  std::printf(
      "flood: sipp %d after %.1f s; most ports ringing %d of %d; ringing at the flood's end %d; all free "
      "%.1f s after it; rang %zu times, refused busy %zu traced and %zu told in %zu summaries, ended "
      "unanswered %zu; trace %zu bytes; a normal call then rang: %s\n",
      sippStatus, std::chrono::duration<double>(floodEnd - start).count(), mostRinging, kPorts, ringingAtEnd,
      static_cast<double>(freeAfter_ms) / 1000.0, count("tocando"), count("recusada: 486"), leftOut,
      count("omitidas em 1 s"), count("ninguém atendeu"), trace.size(), rang ? "sim" : "não");
  std::system(("tail -n 12 '" + (root_ / "sipp.log").string() + "'").c_str());
  EXPECT_TRUE(allFree);
  EXPECT_TRUE(rang);
}
