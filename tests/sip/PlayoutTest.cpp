// SPDX-License-Identifier: BSD-3-Clause
// A SIP call's received audio between the network and the media thread, on a stepped clock: one
// frame played each tick, packets handed in as a network with stalls, losses and a caller whose
// clock runs fast or slow would hand them. The delay goes back to its target, no silence longer
// than a frame is put in where audio came, and a key's tone is never cut or stretched.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

#include "sip/media/G711.h"
#include "sip/media/SipCallAudio.h"

namespace {

using board::kFrame_samples;
using board::Sample;
using board::sip::Codec;
using board::sip::PlayoutControl;
using board::sip::SipCallAudio;

constexpr int kTalk_frames = 50;   // a second of talk,
constexpr int kPause_frames = 20;  // then 400 ms of near silence
constexpr int kKeyEvery_frames = 3 * (kTalk_frames + kPause_frames);
constexpr int kKey_frames = 5;  // 100 ms of a key's tone, in the talk
constexpr double kKeyAmplitude = 12'000.0;
constexpr double kTalkAmplitude = 4'000.0;

enum class Kind { Talk, Pause, Key };

Kind kindOf(long frame) {
  const long inCycle = frame % (kTalk_frames + kPause_frames);
  if (frame % kKeyEvery_frames >= 10 && frame % kKeyEvery_frames < 10 + kKey_frames) return Kind::Key;
  return inCycle < kTalk_frames ? Kind::Talk : Kind::Pause;
}

// Frame n of the caller's audio: talk is a 300 Hz tone, a key 1336 Hz louder, a pause faint
// noise (never digital silence, so that silence in what is played was put in).
std::vector<Sample> callerFrame(long n, std::mt19937& random) {
  std::vector<Sample> frame(kFrame_samples);
  std::uniform_int_distribution<int> faint(-30, 30);
  for (std::size_t i = 0; i < frame.size(); ++i) {
    const double t = static_cast<double>(n * static_cast<long>(kFrame_samples) + static_cast<long>(i)) / 8000.0;
    switch (kindOf(n)) {
      case Kind::Talk:
        frame[i] = static_cast<Sample>(std::lround(kTalkAmplitude * std::sin(2 * std::numbers::pi * 300 * t)));
        break;
      case Kind::Key:
        frame[i] = static_cast<Sample>(std::lround(kKeyAmplitude * std::sin(2 * std::numbers::pi * 1336 * t)));
        break;
      case Kind::Pause:
        frame[i] = static_cast<Sample>(faint(random) | 1);
        break;
    }
  }
  return frame;
}

double peakOf(std::span<const Sample> frame) {
  int peak = 0;
  for (const Sample s : frame) peak = std::max(peak, std::abs(static_cast<int>(s)));
  return peak;
}

bool allZero(std::span<const Sample> frame) {
  return std::all_of(frame.begin(), frame.end(), [](Sample s) { return s == 0; });
}

// What the network does to the caller's packets, tick by tick.
struct Network {
  double packetsPerTick = 1.0;  // the caller's clock against ours
  long stallFrom = -1;          // no packets from this tick ...
  long stallFor = 0;            // ... for this many, then all at once
  double loss = 0.0;
};

struct Heard {
  long zeroRunsLongerThanAFrame = 0;  // outside the stall
  long silentFrames = 0;              // put in (dry, or inserted), after the start
  long keysCut = 0;
  long keysStretched = 0;  // a loss just after a key is made up from the key's own tone
  long keysHeard = 0;
  std::size_t lastDelay_samples = 0;
  std::size_t mostDelayAfterWarmUp_samples = 0;
};

Heard playCall(const Network& network, long ticks) {
  board::sip::prepareG711();
  SipCallAudio audio(-1, 1234, Codec::Pcma);
  std::mt19937 random(11);
  std::bernoulli_distribution lost(network.loss);
  std::vector<Sample> scratch(kFrame_samples);
  std::vector<std::uint8_t> payload(kFrame_samples);
  Heard heard;
  double due = 0.0;
  long sent = 0;
  std::size_t missed = 0;
  long zeroRun = 0;
  long keyRun = 0;
  for (long tick = 0; tick < ticks; ++tick) {
    const bool stalled = tick >= network.stallFrom && tick < network.stallFrom + network.stallFor;
    due += network.packetsPerTick;
    while (!stalled && static_cast<double>(sent + 1) <= due) {
      const auto frame = callerFrame(sent++, random);
      // Never more than a few in a row, as a loss rather than an outage.
      if (network.loss > 0 && missed < 2 && kindOf(sent - 1) != Kind::Key && lost(random)) {
        ++missed;
        continue;
      }
      board::sip::encodeG711(Codec::Pcma, frame, payload);
      audio.deliver(1, static_cast<std::uint32_t>((sent - 1) * static_cast<long>(kFrame_samples)), payload);
      missed = 0;
    }
    const auto played = audio.heardFrame(scratch);
    const bool inStall =
        network.stallFor > 0 && tick >= network.stallFrom &&
        tick < network.stallFrom + network.stallFor + static_cast<long>(PlayoutControl::kMostTarget_frames);
    const bool silent = played.empty() || allZero(played);
    zeroRun = silent ? zeroRun + 1 : 0;
    if (silent && tick > 10 && !inStall) ++heard.silentFrames;
    if (zeroRun == 2 && !inStall && tick > 10) ++heard.zeroRunsLongerThanAFrame;
    const bool key = !played.empty() && peakOf(played) > (kKeyAmplitude + kTalkAmplitude) / 2;
    if (key) ++keyRun;
    if (!key && keyRun > 0) {
      ++heard.keysHeard;
      if (keyRun < kKey_frames) ++heard.keysCut;
      if (keyRun > kKey_frames) ++heard.keysStretched;
      keyRun = 0;
    }
    heard.lastDelay_samples = audio.queued_samples();
    if (tick > 500 && !inStall)
      heard.mostDelayAfterWarmUp_samples = std::max(heard.mostDelayAfterWarmUp_samples, audio.queued_samples());
  }
  return heard;
}

constexpr std::size_t kOneFrame = kFrame_samples;
constexpr long kTenMinutes_ticks = 10 * 60 * 1000 / board::kFrame_ms;

TEST(Playout, AStallsBurstIsPlayedDownToTheTargetWithinSeconds) {
  // 300 ms without a packet at 10 s, then all of them at once; twenty seconds more.
  const Heard heard = playCall({.stallFrom = 500, .stallFor = 15}, 500 + 15 + 1000);
  EXPECT_LE(heard.lastDelay_samples, 3 * kOneFrame) << "the delay stays where the stall left it";
  EXPECT_EQ(heard.zeroRunsLongerThanAFrame, 0);
  EXPECT_EQ(heard.keysCut + heard.keysStretched, 0);
  EXPECT_GT(heard.keysHeard, 5);
}

TEST(Playout, LostPacketsAreMadeUpNotLeftSilent) {
  const Heard heard = playCall({.loss = 0.05}, 3000);
  EXPECT_EQ(heard.zeroRunsLongerThanAFrame, 0);
  // About 150 packets lost: each made up, not a frame of silence (two in a row may cost one, once).
  EXPECT_LE(heard.silentFrames, 3);
  EXPECT_LE(heard.mostDelayAfterWarmUp_samples, 4 * kOneFrame);
  EXPECT_EQ(heard.keysCut, 0);
}

TEST(Playout, ACallerClockOnePercentOffIsFollowedForTenMinutes) {
  for (const double rate : {1.01, 0.99}) {
    const Heard heard = playCall({.packetsPerTick = rate}, kTenMinutes_ticks);
    EXPECT_EQ(heard.zeroRunsLongerThanAFrame, 0) << rate;
    EXPECT_LE(heard.mostDelayAfterWarmUp_samples, 5 * kOneFrame) << rate << ": the delay must not grow";
    EXPECT_LE(heard.lastDelay_samples, 4 * kOneFrame) << rate;
    EXPECT_EQ(heard.keysCut + heard.keysStretched, 0) << rate;
    EXPECT_GT(heard.keysHeard, 100) << rate;
  }
}

}  // namespace
