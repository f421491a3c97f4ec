// SPDX-License-Identifier: BSD-3-Clause
// A call's received audio comes out in the order it was sent, at its time: packets that came out
// of order take their place while their time is still to come, a lost one is made up, a late one
// or a duplicate changes nothing, and a new stream (another SSRC, a numbering that restarted
// behind, a jump, a stall) plays on after what waits without a pause or a loss of its own.
// Timestamps start just before they wrap, so every case crosses it.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "sip/media/ArrivalQueue.h"
#include "sip/media/G711.h"
#include "sip/media/ReceiveBuffer.h"

namespace {

using board::kFrame_samples;
using board::Sample;
using board::sip::ArrivalQueue;
using board::sip::Codec;
using board::sip::ReceiveBuffer;

constexpr std::uint32_t kFirstTimestamp = 0xFFFF'FC00U;
constexpr int kMadeUp = -1;     // something was played that no packet brought whole
constexpr int kNothing = 0;     // nothing to hear, or silence
constexpr int kLastFrame = 20;  // levels of 1000 n stay apart through either law up to here

struct ReceiveCase {
  std::string name;
  // "a5": frame 5 from SSRC 1 in A-law; "b5": from SSRC 2; "u5": SSRC 1 in mu-law; "a1-3": one
  // packet of frames 1 to 3; "p": a frame played.
  std::vector<std::string> events;
  std::vector<int> played;  // for each "p": the frame heard, kMadeUp or kNothing
};

void PrintTo(const ReceiveCase& c, std::ostream* os) { *os << c.name; }

// Frame n is a steady level of 1000 n.
std::vector<std::uint8_t> framesOf(int first, int last, Codec codec) {
  std::vector<Sample> levels;
  for (int n = first; n <= last; ++n) levels.insert(levels.end(), kFrame_samples, static_cast<Sample>(1000 * n));
  std::vector<std::uint8_t> payload(levels.size());
  board::sip::encodeG711(codec, levels, payload);
  return payload;
}

// Which frame a played one is: the level at its end (its start may be blended after a loss),
// as either law gives it back.
int frameHeard(std::span<const Sample> frame) {
  if (frame.empty() || frame.back() == 0) return kNothing;
  const bool whole = std::all_of(frame.end() - 40, frame.end(), [&](Sample s) { return s == frame.back(); });
  for (int n = 1; whole && n <= kLastFrame; ++n)
    for (const Codec codec : {Codec::Pcma, Codec::Pcmu}) {
      Sample level = 0;
      const auto byte = framesOf(n, n, codec);
      board::sip::decodeG711(codec, std::span(byte).first(1), std::span(&level, 1));
      if (level == frame.back()) return n;
    }
  return kMadeUp;
}

std::vector<int> play(const std::vector<std::string>& events) {
  board::sip::prepareG711();
  ArrivalQueue queue;
  ReceiveBuffer buffer;
  std::vector<Sample> scratch(kFrame_samples);
  std::vector<int> played;
  for (const std::string& event : events) {
    if (event == "p") {
      queue.drain([&](const board::sip::Arrival& a) { (void)buffer.take(a); });
      played.push_back(frameHeard(buffer.play(scratch)));
      continue;
    }
    const Codec codec = event[0] == 'u' ? Codec::Pcmu : Codec::Pcma;
    const std::uint32_t ssrc = event[0] == 'b' ? 2 : 1;
    const auto dash = event.find('-');
    const int first = std::stoi(event.substr(1, dash));
    const int last = dash == std::string::npos ? first : std::stoi(event.substr(dash + 1));
    const auto timestamp = kFirstTimestamp + static_cast<std::uint32_t>(first * kFrame_samples);
    EXPECT_TRUE(queue.push(ssrc, timestamp, codec, framesOf(first, last, codec))) << event;
  }
  return played;
}

class Receive : public ::testing::TestWithParam<ReceiveCase> {};

TEST_P(Receive, PlaysInTheOrderSentAtItsTime) { EXPECT_EQ(play(GetParam().events), GetParam().played); }

INSTANTIATE_TEST_SUITE_P(
    Cases, Receive,
    ::testing::Values(
        ReceiveCase{"GathersTwoFramesThenPlaysInOrder", {"a1", "p", "a2", "p", "a3", "p", "p"}, {0, 1, 2, 3}},
        ReceiveCase{
            "OutOfOrderTakesItsPlace", {"a1", "a2", "p", "a5", "a4", "a3", "p", "p", "p", "p"}, {1, 2, 3, 4, 5}},
        ReceiveCase{"DuplicatesChangeNothing", {"a1", "a2", "a2", "p", "p", "a3", "a3", "p"}, {1, 2, 3}},
        ReceiveCase{"OneLatePacketIsDropped", {"a1", "a2", "p", "p", "a1", "a3", "p"}, {1, 2, 3}},
        ReceiveCase{"ALossIsMadeUp", {"a1", "a2", "p", "a4", "p", "p", "p"}, {1, 2, kMadeUp, 4}},
        ReceiveCase{"AStallsAudioIsKeptAndPlaysOn",
                    {"a1", "a2", "p", "p", "p", "p", "a3", "a4", "a5", "p", "p", "p"},
                    {1, 2, 0, 0, 3, 4, 5}},
        ReceiveCase{"AfterAnOutageTheNextPlaysAtOnce",
                    {"a1", "a2", "p", "p", "p", "p", "a9", "p", "a10", "p"},
                    {1, 2, 0, 0, 9, 10}},
        ReceiveCase{"AJumpWhileAudioWaitsPlaysOn", {"a1", "a2", "a20", "p", "p", "p"}, {1, 2, 20}},
        ReceiveCase{"ANewSsrcPlaysOnAfterWhatWaits", {"a1", "a2", "p", "b7", "b8", "p", "p", "p"}, {1, 2, 7, 8}},
        ReceiveCase{"ANumberingRestartedBehindStartsAfresh",
                    {"a10", "a11", "p", "p", "a12", "p", "a3", "a4", "a5", "a6", "p", "p"},
                    {10, 11, 12, 5, 6}},
        // The audio waiting in the old law is not played in the new one.
        ReceiveCase{"AChangeOfLawDropsWhatWaits", {"a1", "a2", "p", "u3", "u4", "p", "p"}, {1, 3, 4}},
        // A packet of 60 ms raises the target to a frame more than itself.
        ReceiveCase{"ALongPacketIsPlayedWhole", {"a1-3", "p", "a4-6", "p", "p", "p", "p"}, {0, 1, 2, 3, 4}}),
    [](const auto& param) { return param.param.name; });

TEST(ArrivalQueue, WhatFindsNoRoomIsDroppedAndCounted) {
  ArrivalQueue queue;
  const std::vector<std::uint8_t> frame(kFrame_samples);
  for (std::size_t i = 0; i < ArrivalQueue::kSlots; ++i) ASSERT_TRUE(queue.push(1, 0, Codec::Pcma, frame));
  EXPECT_FALSE(queue.push(1, 0, Codec::Pcma, frame));
  EXPECT_EQ(queue.dropped(), 1U);
  std::size_t taken = 0;
  queue.drain([&](const board::sip::Arrival&) { ++taken; });
  EXPECT_EQ(taken, ArrivalQueue::kSlots);
  EXPECT_TRUE(queue.push(1, 0, Codec::Pcma, frame)) << "room again once read";
}

}  // namespace
