// SPDX-License-Identifier: BSD-3-Clause
// Calls to the board from other hosts: a phone behind a NAT router and a phone host whose SDP
// carries another address than the one its RTP comes from. sipp sends RFC 4733 keys and echoes
// what it hears; baresip speaks in-band keys from its microphone, presses a key as RFC 4733 and
// records what it hears. Each call has its keys in the trace, the board's speech heard by the
// caller, and both halves in the board's recording. Then boards that listen on every address,
// on IPv6, and behind a forwarded public address.
#include <cstdlib>

#include "../sip/BaresipUa.h"
#include "../sip/SippUas.h"
#include "../support/KeyTones.h"
#include "NetBoardFixture.h"

using namespace ktx::net_test;
using ktx::sip_test::BaresipSite;
using ktx::sip_test::BaresipUa;
using ktx::sip_test::SippSite;
using ktx::sip_test::SippUas;
using ktx::sip_test::Transport;

namespace {

struct CallerHost {
  const char* name;
  Host host;
  const char* sendsFrom;   // its SIP and RTP address
  const char* sdpAddress;  // what sipp's SDP carries (baresip's carries the address its default
                           // route leaves by, which on the multi-homed host is the other one)
};

// The first is the control: a phone on the board's LAN (here the PBX's host) whose SDP is honest.
const CallerHost kCallerHosts[] = {
    {"NaMesmaRede", Host::Pbx, Addresses::kPbx, Addresses::kPbx},
    {"AtrasDoNat", Host::Phone, Addresses::kPhone, Addresses::kPhone},
    {"ComDuasRedes", Host::MultiHomed, Addresses::kMultiHomed, Addresses::kMultiHomedOther},
};

int loudest(const Pcm& pcm) {
  int peak = 0;
  for (auto sample : pcm) peak = std::max(peak, std::abs(static_cast<int>(sample)));
  return peak;
}

void PrintTo(const CallerHost& caller, std::ostream* out) { *out << caller.name; }

template <typename Case>
std::string nameOf(const testing::TestParamInfo<Case>& which) {
  return which.param.name;
}

}  // namespace

class CallFromAnotherHost : public NetBoardFixture, public testing::WithParamInterface<CallerHost> {};

TEST_P(CallFromAnotherHost, SippHearsTheSpeechAndItsKeysReachTheLog) {
  if (!SippUas::available()) GTEST_SKIP() << "sipp (Debian sip-tester) is not installed";
  const auto& caller = GetParam();
  SippUas sipp("uac-net.xml", Transport::Udp, 1,
               SippSite{network().namespaceOf(caller.host),
                        caller.sendsFrom,
                        boardAt(),
                        "porta1",
                        {{"sdp_address", caller.sdpAddress}}});
  ASSERT_TRUE(sipp.ready()) << sipp.report();
  ASSERT_TRUE(answerWhenItRings()) << sipp.report();
  ASSERT_TRUE(waitForKey(1)) << "the caller's RTP did not reach the board" << sipp.report();
  const Pcm speech = speakAndWait();
  EXPECT_TRUE(waitForKey(2)) << sipp.report();
  EXPECT_EQ(sipp.waitExit(15s), 0) << sipp.report();
  ASSERT_TRUE(waitOnHook());
  EXPECT_EQ(traceLinesWith("] tecla 1"), 1u) << traceText();
  EXPECT_EQ(traceLinesWith("] tecla 2"), 1u) << traceText();
  const auto [sent, heard] = recordingHalves();
  EXPECT_TRUE(holds(sent, speech)) << "the board's half lacks its speech";
  // sipp echoes what reached it: the speech in the board's half heard is the caller's hearing.
  EXPECT_TRUE(holds(heard, throughAlaw(speech))) << "the caller did not hear the speech";
}

TEST_P(CallFromAnotherHost, BaresipHearsTheSpeechAndItsInBandAndRfc4733KeysReachTheLog) {
  if (!BaresipUa::available()) GTEST_SKIP() << "baresip is not installed";
  const auto& caller = GetParam();
  // Its microphone: a moment of quiet, the key 4 in-band, then quiet for longer than the call.
  Pcm voice(board::samplesForMs(500), 0);
  const Pcm four = testsupport::keyTones("4");
  voice.insert(voice.end(), four.begin(), four.end());
  voice.resize(voice.size() + board::samplesForMs(20000), 0);
  ASSERT_TRUE(testsupport::writeWav(root_ / "voz.wav", voice));
  BaresipUa phone(
      BaresipSite{network().namespaceOf(caller.host), caller.sendsFrom, root_ / "voz.wav", "sip:porta1@" + boardAt()});
  ASSERT_TRUE(phone.ready()) << phone.log();
  ASSERT_TRUE(answerWhenItRings()) << phone.log();
  // In-band keys come as the board's key events; only RFC 4733 keys go to the trace as well.
  ASSERT_TRUE(waitForKey(4)) << "the in-band key did not reach the board\n" << phone.log();
  ASSERT_TRUE(phone.press("9"));
  EXPECT_TRUE(waitForKey(9)) << "the RFC 4733 key did not reach the board\n" << phone.log();
  const Pcm speech = speakAndWait();
  ASSERT_EQ(board_->releaseLine(1), ResultCode::Ok);
  ASSERT_TRUE(waitOnHook());
  EXPECT_EQ(traceLinesWith("] tecla 9"), 1u) << traceText();
  const auto [sent, heard] = recordingHalves();
  EXPECT_TRUE(holds(sent, speech)) << "the board's half lacks its speech";
  // The caller's half holds its key's tones (as baresip's codec path left them: not sample-exact).
  EXPECT_GT(loudest(heard), 2000) << "the caller's half is silent";
  // baresip writes what it heard once its call has ended.
  const Pcm wanted = throughAlaw(speech);
  EXPECT_TRUE(eventually(
      [&] {
        const auto file = phone.heard();
        return !file.empty() && holds(board::driver::testing::readWav(file), wanted);
      },
      10s))
      << "the speech is not in what baresip heard\n"
      << phone.log();
}

INSTANTIATE_TEST_SUITE_P(Hosts, CallFromAnotherHost, testing::ValuesIn(kCallerHosts), nameOf<CallerHost>);

// A caller behind the NAT, with no PBX between, holds the call (inactive) for longer than the
// RTP timeout: the call stays, the board sends it nothing meanwhile, and the resume brings its
// keys back.
class CallFromBehindTheNat : public NetBoardFixture {};

TEST_F(CallFromBehindTheNat, AHoldOutlastsTheRtpTimeoutAndTheResumeBringsTheKeysBack) {
  if (!SippUas::available()) GTEST_SKIP() << "sipp (Debian sip-tester) is not installed";
  network().countPackets(Host::Phone, "rtp_da_placa",
                         "ip saddr " + std::string(Addresses::kBoard) + " udp sport 30000-39999");
  constexpr int kHold_s = 8;  // uac-hold's; tempo_sem_rtp is 5
  SippUas sipp("uac-hold.xml", Transport::Udp, 1,
               SippSite{network().namespaceOf(Host::Phone),
                        Addresses::kPhone,
                        boardAt(),
                        "porta1",
                        {{"sdp_address", Addresses::kPhone}},
                        30,
                        false});
  ASSERT_TRUE(sipp.ready()) << sipp.report();
  ASSERT_TRUE(answerWhenItRings()) << sipp.report();
  const auto answered = std::chrono::steady_clock::now();
  ASSERT_TRUE(waitForKey(1)) << sipp.report();
  ASSERT_TRUE(waitForKey(2, 20s)) << "no key after the resume" << sipp.report() << traceText();
  EXPECT_EQ(sipp.waitExit(15s), 0) << sipp.report();
  ASSERT_TRUE(waitOnHook());
  const auto call_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - answered).count();
  EXPECT_EQ(traceLinesWith("] terminada: o chamador desligou"), 1u) << traceText();
  EXPECT_EQ(traceLinesWith("] em espera (inactive)"), 1u) << traceText();
  EXPECT_EQ(traceLinesWith("] retomada da espera"), 1u) << traceText();
  const auto sent = network().packetsCounted(Host::Phone, "rtp_da_placa");
  EXPECT_GT(sent, 0u) << "the phone's host counted nothing";
  EXPECT_LT(static_cast<double>(sent), 50 * (call_s - kHold_s + 2)) << "RTP went on during the hold";
}

namespace {

// Boards that listen elsewhere than one IPv4 address, called by sipp from the multi-homed host
// (whose SDP is honest here: these cases are about the board's side).
struct Listening {
  const char* name;
  const char* endereco;
  const char* extra;       // more [sip] settings
  const char* callerFrom;  // sipp's address
  const char* calls;       // the board's address sipp calls
  const char* announced;   // what the board's Contact and SDP must carry
};

const Listening kListenings[] = {
    {"EmUmEndereco", Addresses::kBoard, "", Addresses::kMultiHomed, Addresses::kBoard, Addresses::kBoard},
    {"EmTodosOsEnderecos", "0.0.0.0", "", Addresses::kMultiHomed, Addresses::kBoard, Addresses::kBoard},
    {"EmTodosOsEnderecosIpv6", "::", "", Addresses::kMultiHomed6, Addresses::kBoard6, Addresses::kBoard6},
    {"Ipv6", Addresses::kBoard6, "", Addresses::kMultiHomed6, Addresses::kBoard6, Addresses::kBoard6},
    // The test network is all private: the caller is outside only when redes_locais says so.
    {"ComEnderecoPublico", Addresses::kBoard, "endereco_publico = 10.217.0.12\nredes_locais = 127.0.0.0/8\n",
     Addresses::kMultiHomed, Addresses::kBoardPublic, Addresses::kBoardPublic},
    // On the board's own network the caller gets the local address, as it could not reach the
    // public one through the router.
    {"ComEnderecoPublicoChamadorNaRedeLocal", Addresses::kBoard, "endereco_publico = 10.217.0.12\n",
     Addresses::kMultiHomed, Addresses::kBoard, Addresses::kBoard},
};

void PrintTo(const Listening& setup, std::ostream* out) { *out << setup.name; }

}  // namespace

class BoardListening : public NetBoardFixture, public testing::WithParamInterface<Listening> {
 protected:
  void SetUp() override {
    if (testNetwork() && behindNat()) network().forwardPublicAddress(true);
    NetBoardFixture::SetUp();
  }
  void TearDown() override {
    NetBoardFixture::TearDown();
    if (testNetwork() && behindNat()) network().forwardPublicAddress(false);
  }
  bool behindNat() const { return std::string(GetParam().announced) == Addresses::kBoardPublic; }
  std::string listenAddress() override { return GetParam().endereco; }
  std::string extraSipSettings() override { return std::string("tempo_sem_rtp = 5\n") + GetParam().extra; }
};

TEST_P(BoardListening, ACallGetsTheBoardsAddressInContactAndSdpAndEndsWell) {
  if (!SippUas::available()) GTEST_SKIP() << "sipp (Debian sip-tester) is not installed";
  const auto& setup = GetParam();
  ASSERT_TRUE(board_->driverEnabled()) << board_->describeError(0);
  SippUas sipp("uac-net.xml", Transport::Udp, 1,
               SippSite{network().namespaceOf(Host::MultiHomed),
                        setup.callerFrom,
                        boardAt(setup.calls),
                        "porta1",
                        {{"sdp_address", setup.callerFrom}}});
  ASSERT_TRUE(sipp.ready()) << sipp.report();
  ASSERT_TRUE(answerWhenItRings()) << sipp.report();
  ASSERT_TRUE(waitForKey(1)) << sipp.report();
  const Pcm speech = speakAndWait();
  EXPECT_TRUE(waitForKey(2)) << sipp.report();
  EXPECT_EQ(sipp.waitExit(15s), 0) << sipp.report();
  const std::string said = sipp.report();
  const std::string host = std::string(setup.announced).find(':') != std::string::npos
                               ? "[" + std::string(setup.announced) + "]"
                               : setup.announced;
  EXPECT_NE(said.find("Contact: <sip:porta1@" + host), std::string::npos) << said;
  EXPECT_NE(said.find(std::string(" ") + setup.announced + "\r\n"), std::string::npos) << "no c= line for it" << said;
  ASSERT_TRUE(waitOnHook());
  const auto [sent, heard] = recordingHalves();
  EXPECT_TRUE(holds(heard, throughAlaw(speech))) << "the caller did not hear the speech";
}

INSTANTIATE_TEST_SUITE_P(Addresses, BoardListening, testing::ValuesIn(kListenings), nameOf<Listening>);
