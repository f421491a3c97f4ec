// SPDX-License-Identifier: BSD-3-Clause
// The SIP test caller against stacks that are not ours: sipp shows what it offers, the
// responses it reports and the RTP it sends, echoed back; baresip sends RTP of its own and
// reads the caller's telephone events.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <spandsp.h>
// spandsp's fast_convert.h may turn these into macros that break <cmath> users.
#undef lrint
#undef lrintf

#include "BaresipUa.h"
#include "CallerAgent.h"
#include "SippUas.h"
#include "support/Eventually.h"

namespace ktx::sip_test {
namespace {

using namespace std::chrono_literals;
using testsupport::eventually;

// Calls a real SIP peer and checks what comes back: start the peer and wait until it is ready,
// call its uri, wait for the answer, send, poll until enough packets have arrived, then compare a
// copy of the list. With sipp the packets are the caller's own, echoed, so their sequence,
// timestamps and payload show what it sent; with baresip they are the peer's. A frame of 160
// samples is 20 ms at 8 kHz, and 160 bytes in G.711.
constexpr std::size_t kFrame_samples = 160;
constexpr auto kFrame = 20ms;
constexpr std::uint8_t kPcmaType = 8;
// A dynamic payload type: it means telephone events by the call's SDP, unlike 8, which RTP assigns
// to PCMA.
constexpr std::uint8_t kEventType = 101;

class SippTest : public ::testing::Test {
 protected:
  // A skip in SetUp keeps the test body from running, so the tests built on this fixture need no
  // check of their own.
  void SetUp() override {
    if (!SippUas::available()) GTEST_SKIP() << "sipp (Debian sip-tester) is not installed";
  }
};

// A sine of amplitude 8000 at 8000 samples a second, starting at phase zero: 20 frames give 3200
// samples, or 400 ms.
std::vector<std::int16_t> tone(double frequency_hz, std::size_t frames) {
  std::vector<std::int16_t> pcm(frames * kFrame_samples);
  for (std::size_t i = 0; i < pcm.size(); ++i) {
    pcm[i] = static_cast<std::int16_t>(
        8000.0 * std::sin(2.0 * std::numbers::pi * frequency_hz * static_cast<double>(i) / 8000.0));
  }
  return pcm;
}

// A-law loses precision, so received audio can equal the sent samples only after these have gone
// through the same coding.
std::vector<std::int16_t> throughAlaw(const std::vector<std::int16_t>& pcm) {
  std::vector<std::int16_t> out(pcm.size());
  std::transform(pcm.begin(), pcm.end(), out.begin(), [](std::int16_t s) { return alaw_to_linear(linear_to_alaw(s)); });
  return out;
}

// Both indices are included, so packets 0 to 19 span 19 intervals, not 20: 380 ms at the nominal
// pace.
std::chrono::milliseconds span(const std::vector<ReceivedPacket>& packets, std::size_t first, std::size_t last) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(packets[last].arrival - packets[first].arrival);
}

// A null state makes spandsp allocate one, which dtmf_rx_free releases. The detector calls back
// during dtmf_rx with a run of digits and its length, and the callback appends them to keys
// through the user pointer.
std::string detectedKeys(const std::vector<std::int16_t>& pcm) {
  std::string keys;
  dtmf_rx_state_t* rx = dtmf_rx_init(
      nullptr,
      [](void* out, const char* digits, int length) {
        static_cast<std::string*>(out)->append(digits, static_cast<std::size_t>(length));
      },
      &keys);
  dtmf_rx(rx, pcm.data(), static_cast<int>(pcm.size()));
  dtmf_rx_free(rx);
  return keys;
}

// The block is as long as the whole input, so one update completes it and the result is ready. The
// energy grows with the block's length, so compare only results from inputs of the same size.
double energyAt(const std::vector<std::int16_t>& pcm, double frequency_hz) {
  goertzel_descriptor_t descriptor;
  make_goertzel_descriptor(&descriptor, static_cast<float>(frequency_hz), static_cast<int>(pcm.size()));
  goertzel_state_t state;
  goertzel_init(&state, &descriptor);
  goertzel_update(&state, pcm.data(), static_cast<int>(pcm.size()));
  return static_cast<double>(goertzel_result(&state));
}

// The text searched for is 16 characters long, and what follows it on the line is kept, for
// example "'5' (end=0)". Other log lines are passed over.
std::vector<std::string> receivedEvents(const std::string& log) {
  std::vector<std::string> events;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    const auto at = line.find("received event: ");
    if (at != std::string::npos) events.push_back(line.substr(at + 16));
  }
  return events;
}

class AnsweredCall : public SippTest, public ::testing::WithParamInterface<Transport> {};

TEST_P(AnsweredCall, RingsAnswersAndCarriesPacedAndBurstAudio) {
  SippUas uas("uas-answer.xml", GetParam());
  ASSERT_TRUE(uas.ready()) << uas.report();
  CallerAgent agent;
  CallOptions options;
  options.transport = GetParam();
  auto call = agent.call(uas.uri(), options);

  ASSERT_TRUE(call->waitEstablished(5s)) << uas.report();
  EXPECT_EQ(call->statuses(), (std::vector<int>{100, 180, 200}));
  EXPECT_EQ(call->codec(), "PCMA");
  EXPECT_TRUE(call->answerHasTelephoneEvent());

  const auto sent = tone(440.0, 20);
  call->sendAudio(sent, true);
  // The second batch goes out unpaced, yet must go on in the stream of the first: 20 and 20 frames
  // make the 40 packets awaited.
  call->sendAudio(sent, false);
  ASSERT_TRUE(eventually([&] { return call->receivedPackets().size() >= 40; })) << call->receivedPackets().size();

  const auto packets = call->receivedPackets();
  ASSERT_EQ(packets.size(), 40u);
  for (std::size_t i = 0; i < packets.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(packets[i].payloadType, kPcmaType);
    EXPECT_EQ(packets[i].ssrc, packets[0].ssrc);
    // Sequence numbers have 16 bits and may start anywhere; the cast makes 65535 be followed by 0
    // here too.
    EXPECT_EQ(packets[i].sequence, static_cast<std::uint16_t>(packets[0].sequence + i));
    EXPECT_EQ(packets[i].timestamp_samples, packets[0].timestamp_samples + i * kFrame_samples);
    // The marker tells where a talk spurt starts, so the second batch, which follows on, carries
    // none.
    EXPECT_EQ(packets[i].marker, i == 0);
    EXPECT_EQ(packets[i].payload.size(), kFrame_samples);
  }
  // Paced: a frame each 20 ms (the echo only adds to that). How quick a burst is, is no test's
  // to bound: a busy machine may stall it.
  EXPECT_GE(span(packets, 0, 19), 19 * kFrame * 9 / 10);

  auto expected = throughAlaw(sent);
  expected.insert(expected.end(), expected.begin(), expected.end());
  EXPECT_EQ(call->receivedAudio(), expected);

  call->hangUp();
  EXPECT_EQ(uas.waitExit(), 0) << uas.report();
}

INSTANTIATE_TEST_SUITE_P(Transports, AnsweredCall, ::testing::Values(Transport::Udp, Transport::Tcp),
                         [](const auto& test) { return test.param == Transport::Tcp ? "Tcp" : "Udp"; });

TEST_F(SippTest, TelephoneEventGoesOutAsPhonesSendIt) {
  SippUas uas("uas-answer.xml", Transport::Udp);
  ASSERT_TRUE(uas.ready()) << uas.report();
  CallerAgent agent;
  auto call = agent.call(uas.uri());
  ASSERT_TRUE(call->waitEstablished(5s)) << uas.report();

  // 200 ms make ten updates, and the end is sent three times: 13 event packets, and the audio
  // frame after them is the 14th.
  call->sendTelephoneEvent(5, 200);
  call->sendAudio(tone(440.0, 1), false);
  ASSERT_TRUE(eventually([&] { return call->receivedPackets().size() >= 14; }));

  const auto packets = call->receivedPackets();
  ASSERT_EQ(packets.size(), 14u);
  constexpr std::size_t kUpdates = 10;  // 200 ms in 20 ms packets
  for (std::size_t i = 0; i < 13; ++i) {
    SCOPED_TRACE(i);
    const auto& p = packets[i];
    ASSERT_EQ(p.payloadType, kEventType);
    ASSERT_EQ(p.payload.size(), 4u);  // RFC 4733 2.3: event, E|R|volume, duration
    EXPECT_EQ(p.payload[0], 5);
    const bool end = (p.payload[1] & 0x80) != 0;
    EXPECT_EQ(end, i >= kUpdates);
    // The duration is big-endian: 200 ms are 1600 samples, bytes 6 and 64, and 6 * 256 + 64 =
    // 1600.
    const int duration_samples = p.payload[2] << 8 | p.payload[3];
    // It grows from 160 by 160 up to 1600 in the tenth packet, and the three end packets repeat
    // that final value.
    EXPECT_EQ(duration_samples, static_cast<int>(std::min(i + 1, kUpdates) * kFrame_samples));
    // The timestamp is that of the event's start in all its packets; the duration alone moves on.
    EXPECT_EQ(p.timestamp_samples, packets[0].timestamp_samples);
    EXPECT_EQ(p.marker, i == 0);
    EXPECT_EQ(p.sequence, static_cast<std::uint16_t>(packets[0].sequence + i));
  }
  // Twelve intervals are 240 ms, and a tenth is allowed for jitter, so at least 216 ms. The end
  // packets are paced as well.
  EXPECT_GE(span(packets, 0, 12), 12 * kFrame * 9 / 10);
  // Audio after the event goes on in the same sequence, timed from the event's end.
  EXPECT_EQ(packets[13].payloadType, kPcmaType);
  EXPECT_EQ(packets[13].sequence, static_cast<std::uint16_t>(packets[0].sequence + 13));
  // Ten frames on, not thirteen: the repeated ends use up sequence numbers but no media time.
  EXPECT_EQ(packets[13].timestamp_samples, packets[0].timestamp_samples + kUpdates * kFrame_samples);

  EXPECT_THROW(call->sendTelephoneEvent(5, 100), std::invalid_argument);
  // Event codes for keys run from 0 to 15 (D), so 16 is the first one past them.
  EXPECT_THROW(call->sendTelephoneEvent(16, 200), std::invalid_argument);
  call->hangUp();
  EXPECT_EQ(uas.waitExit(), 0) << uas.report();
}

TEST_F(SippTest, InBandDigitsAreTonesADetectorReads) {
  SippUas uas("uas-answer.xml", Transport::Udp);
  ASSERT_TRUE(uas.ready()) << uas.report();
  CallerAgent agent;
  auto call = agent.call(uas.uri());
  ASSERT_TRUE(call->waitEstablished(5s)) << uas.report();

  // These five keys use all four low and all four high DTMF frequencies. Each takes 80 ms of tone
  // and 80 ms of pause, 2 * 640 samples, so 6400 samples are awaited in all.
  call->sendInBandDigits("159#D", 80, 80);
  ASSERT_TRUE(eventually([&] { return call->receivedAudio().size() >= 5 * 2 * 640; }));
  EXPECT_EQ(detectedKeys(call->receivedAudio()), "159#D");
  call->hangUp();
  EXPECT_EQ(uas.waitExit(), 0) << uas.report();
}

TEST_F(SippTest, RtpFromTheWrongAddressIsTheStreamsNextPacketsFromAnotherPort) {
  SippUas uas("uas-answer.xml", Transport::Udp);
  ASSERT_TRUE(uas.ready()) << uas.report();
  CallerAgent agent;
  auto call = agent.call(uas.uri());
  ASSERT_TRUE(call->waitEstablished(5s)) << uas.report();

  call->sendAudio(tone(440.0, 5), false);
  // These five frames take slots 5 to 9 of the stream, and their echo goes elsewhere; of the 20
  // packets sent, 15 come back here.
  call->sendRtpFromWrongAddress(tone(1000.0, 5));
  call->sendAudio(tone(440.0, 5), false);
  // sipp echoes to the sender's port, so the stray packets go back to the other socket. It echoes
  // in the order it hears: once a last batch is back, any stray one that came here is in the list.
  call->sendAudio(tone(440.0, 5), false);
  ASSERT_TRUE(eventually([&] { return call->receivedPackets().size() >= 15; }));
  const auto packets = call->receivedPackets();
  ASSERT_EQ(packets.size(), 15u);
  for (std::size_t i = 0; i < packets.size(); ++i) {
    SCOPED_TRACE(i);
    // The sixth packet here has slot 10 and the last one slot 19; the gap proves that the stray
    // packets used the stream's own numbers and timestamps.
    const std::size_t slot = i < 5 ? i : i + 5;
    EXPECT_EQ(packets[i].ssrc, packets[0].ssrc);
    EXPECT_EQ(packets[i].sequence, static_cast<std::uint16_t>(packets[0].sequence + slot));
    EXPECT_EQ(packets[i].timestamp_samples, packets[0].timestamp_samples + slot * kFrame_samples);
  }
  call->hangUp();
  EXPECT_EQ(uas.waitExit(), 0) << uas.report();
}

TEST_F(SippTest, PeerHangUpIsReported) {
  SippUas uas("uas-hangup.xml", Transport::Udp);
  ASSERT_TRUE(uas.ready()) << uas.report();
  CallerAgent agent;
  auto call = agent.call(uas.uri());
  ASSERT_TRUE(call->waitEstablished(5s)) << uas.report();
  EXPECT_EQ(call->codec(), "PCMU");
  EXPECT_FALSE(call->answerHasTelephoneEvent());
  EXPECT_TRUE(call->waitClosedByPeer(5s)) << uas.report();
  // The peer's BYE has already ended the call, so there is nothing left to hang up. Waiting for it
  // first keeps this check from racing with it.
  EXPECT_THROW(call->hangUp(), std::logic_error);
  EXPECT_EQ(uas.waitExit(), 0) << uas.report();
}

// The final status must come last in statuses: the test waits for it, and the case takes its name
// from it.
struct Refusal {
  const char* scenario;
  std::vector<std::string> codecs;
  bool offerTelephoneEvent;
  std::vector<int> statuses;
};

// GoogleTest finds this by the argument's namespace, so it must stay in the same one as Refusal.
void PrintTo(const Refusal& refusal, std::ostream* out) { *out << refusal.scenario; }

class RefusedCall : public SippTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(RefusedCall, EndsWithTheRefusal) {
  const Refusal& refusal = GetParam();
  SippUas uas(refusal.scenario, Transport::Udp);
  ASSERT_TRUE(uas.ready()) << uas.report();
  CallerAgent agent;
  CallOptions options;
  options.codecs = refusal.codecs;
  options.offerTelephoneEvent = refusal.offerTelephoneEvent;
  auto call = agent.call(uas.uri(), options);

  EXPECT_TRUE(call->waitForStatus(refusal.statuses.back(), 5s)) << uas.report();
  EXPECT_EQ(call->statuses(), refusal.statuses);
  // A wait of zero asks what is known now: the refusal is in, so the call is neither established
  // nor closed by a BYE.
  EXPECT_FALSE(call->waitEstablished(0ms));
  EXPECT_FALSE(call->waitForStatus(200, 0ms));
  EXPECT_FALSE(call->waitClosedByPeer(0ms));
  EXPECT_THROW(call->sendAudio(tone(440.0, 1)), std::logic_error);
  EXPECT_EQ(uas.waitExit(), 0) << uas.report();
}

// Test names must be unique within the suite, so another case ending in 486 or 488 would need a
// different naming rule.
INSTANTIATE_TEST_SUITE_P(Refusals, RefusedCall,
                         ::testing::Values(Refusal{"uas-busy.xml", {"PCMA", "PCMU"}, true, {100, 486}},
                                           Refusal{"uas-no-codec.xml", {"G722"}, false, {488}}),
                         [](const auto& test) { return std::to_string(test.param.statuses.back()); });

TEST_F(SippTest, CancelWhileRingingEndsWith487) {
  SippUas uas("uas-ring.xml", Transport::Udp);
  ASSERT_TRUE(uas.ready()) << uas.report();
  CallerAgent agent;
  auto call = agent.call(uas.uri());
  // A CANCEL may not go out before a provisional response, so the ringing is awaited first.
  ASSERT_TRUE(call->waitForStatus(180, 5s)) << uas.report();
  call->cancel();
  EXPECT_TRUE(call->waitForStatus(487, 5s)) << uas.report();
  // The 487 answers the INVITE. The response to the CANCEL itself belongs to another transaction
  // and is not in this list.
  EXPECT_EQ(call->statuses(), (std::vector<int>{180, 487}));
  EXPECT_THROW(call->cancel(), std::logic_error);
  EXPECT_EQ(uas.waitExit(), 0) << uas.report();
}

TEST_F(SippTest, OptionsGetsTheStatusOrNothing) {
  SippUas uas("uas-options.xml", Transport::Udp);
  ASSERT_TRUE(uas.ready()) << uas.report();
  CallerAgent agent;
  EXPECT_EQ(agent.options(uas.uri()), 200) << uas.report();
  EXPECT_EQ(uas.waitExit(), 0) << uas.report();
  // sipp has exited by now, so nothing answers and the short timeout gives 0.
  EXPECT_EQ(agent.options(uas.uri(), Transport::Udp, 300ms), 0);
}

TEST_F(SippTest, AgentsServeManyCallsAtOnce) {
  constexpr int kAgents = 2;
  constexpr int kCallsEach = 10;
  SippUas uas("uas-answer.xml", Transport::Udp, kAgents * kCallsEach);
  ASSERT_TRUE(uas.ready()) << uas.report();
  // Declared before calls, so the agents are destroyed after the calls made through them.
  std::vector<std::unique_ptr<CallerAgent>> agents;
  std::vector<std::unique_ptr<TestCall>> calls;
  for (int a = 0; a < kAgents; ++a) {
    agents.push_back(std::make_unique<CallerAgent>());
    for (int c = 0; c < kCallsEach; ++c) calls.push_back(agents.back()->call(uas.uri()));
  }
  for (auto& call : calls) ASSERT_TRUE(call->waitEstablished(10s)) << uas.report();

  // Each call from its own thread, all paced at once; each gets only its own stream back.
  std::vector<std::vector<std::int16_t>> sent;
  // Twenty different tones, from 300 Hz to 1250 Hz in steps of 50, so audio that reached the wrong
  // call would not match.
  for (std::size_t i = 0; i < calls.size(); ++i) sent.push_back(tone(300.0 + 50.0 * static_cast<double>(i), 10));
  std::vector<std::thread> senders;
  // The index is captured by value because the loop changes it; sent is complete before the first
  // thread starts, so the references into it stay valid.
  for (std::size_t i = 0; i < calls.size(); ++i) senders.emplace_back([&, i] { calls[i]->sendAudio(sent[i], true); });
  for (auto& sender : senders) sender.join();
  for (std::size_t i = 0; i < calls.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(eventually([&] { return calls[i]->receivedPackets().size() >= 10; }));
    EXPECT_EQ(calls[i]->receivedAudio(), throughAlaw(sent[i]));
  }
  for (auto& call : calls) call->hangUp();
  EXPECT_EQ(uas.waitExit(), 0) << uas.report();
}

TEST(BaresipPeer, ItsPacedToneArrivesAndItReadsTheTelephoneEvents) {
  ASSERT_TRUE(BaresipUa::available()) << "baresip (Debian baresip-core) is not installed";
  BaresipUa peer;
  ASSERT_TRUE(peer.ready()) << peer.log();
  CallerAgent agent;
  auto call = agent.call(peer.uri());
  ASSERT_TRUE(call->waitEstablished(5s)) << peer.log();
  EXPECT_EQ(call->statuses().back(), 200);
  EXPECT_EQ(call->codec(), "PCMA");
  EXPECT_TRUE(call->answerHasTelephoneEvent());

  call->sendTelephoneEvent(5, 200);
  // Event 11 is the # key, as the peer's log shows.
  call->sendTelephoneEvent(11, 300);
  // Audio on, as a phone's: it carries the last event packets through baresip's jitter buffer.
  call->sendAudio(tone(440.0, 20), true);
  // Two log lines for an event, its start and its end, however many packets carried it.
  ASSERT_TRUE(eventually([&] { return receivedEvents(peer.log()).size() >= 4; })) << peer.log();
  EXPECT_EQ(receivedEvents(peer.log()),
            (std::vector<std::string>{"'5' (end=0)", "'5' (end=1)", "'#' (end=0)", "'#' (end=1)"}));

  constexpr std::size_t kFrames = 50;
  ASSERT_TRUE(eventually([&] { return call->receivedPackets().size() >= kFrames; }));
  const auto packets = call->receivedPackets();
  // The peer goes on sending its tone, so only the first 50 packets, one second, are checked and
  // later ones may be present.
  for (std::size_t i = 0; i < kFrames; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(packets[i].payloadType, kPcmaType);
    EXPECT_EQ(packets[i].ssrc, packets[0].ssrc);
    EXPECT_EQ(packets[i].sequence, static_cast<std::uint16_t>(packets[0].sequence + i));
    EXPECT_EQ(packets[i].timestamp_samples, packets[0].timestamp_samples + i * kFrame_samples);
    EXPECT_EQ(packets[i].payload.size(), kFrame_samples);
  }
  EXPECT_GE(span(packets, 0, kFrames - 1), (kFrames - 1) * kFrame * 9 / 10);
  // Past its resampler's start, the audio is the tone and not something else.
  const auto audio = call->receivedAudio();
  // Leaves out the first 200 ms and keeps 40 frames, 6400 samples, which part frequencies 1.25 Hz
  // apart.
  const std::vector<std::int16_t> settled(audio.begin() + 10 * kFrame_samples,
                                          audio.begin() + kFrames * kFrame_samples);
  // A hundred times the energy is 20 dB, measured over the same samples at both frequencies.
  EXPECT_GT(energyAt(settled, BaresipUa::kTone_hz), 100.0 * energyAt(settled, 1000.0));
  call->hangUp();
}

}  // namespace
}  // namespace ktx::sip_test
