// SPDX-License-Identifier: BSD-3-Clause
// A recorded SIP call, through the call's own audio and recording (no network, a stepped clock):
// the caller's half lies where it came in, at most the playout's delay after it, for the whole
// call: after a stall, and with a caller whose clock runs fast or slow, it does not fall further
// behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

#include "../support/TempFolder.h"
#include "../support/WavFiles.h"
#include "audioio/RecordingWriter.h"
#include "line/CallSession.h"
#include "media/SteppedClock.h"
#include "sip/media/G711.h"
#include "sip/media/SipCallAudio.h"

namespace {

using board::kFrame_samples;
using board::Sample;
using board::sip::Codec;

constexpr long kMarkEvery_frames = 50;  // a second
constexpr double kMarkAmplitude = 10'000.0;
constexpr int kMarkThreshold = 5'000;

// Caller frame n: a tone every second, faint noise between.
std::vector<Sample> callerFrame(long n, std::mt19937& random) {
  std::vector<Sample> frame(kFrame_samples);
  std::uniform_int_distribution<int> faint(-30, 30);
  for (std::size_t i = 0; i < frame.size(); ++i)
    frame[i] = n % kMarkEvery_frames == 0
                   ? static_cast<Sample>(std::lround(
                         kMarkAmplitude * std::sin(2 * std::numbers::pi * 1000 * static_cast<double>(i) / 8000.0)))
                   : static_cast<Sample>(faint(random));
  return frame;
}

struct Network {
  double packetsPerTick = 1.0;
  long stallFrom = -1;
  long stallFor = 0;
};

// For each mark, how many frames after it came in it lies in the recording's caller half.
std::vector<long> marksLag(const Network& network, long ticks) {
  board::sip::prepareG711();
  testsupport::TempFolder folder("ktx-instep");
  // Its passes wait for steps that never come: the queue is taken at each flush().
  board::audioio::RecordingWriter writer(std::make_unique<board::media::SteppedClock>());
  board::audioio::CallRecorder recorder;
  EXPECT_TRUE(recorder.open(folder.path(), 1, std::chrono::system_clock::now()));
  auto track = writer.add(std::move(recorder));
  auto audio = std::make_shared<board::sip::SipCallAudio>(-1, 1234, Codec::Pcma);
  std::vector<long> cameAt_tick;  // of each mark
  {
    board::line::CallSession session(1, audio, {track, nullptr, nullptr});
    std::mt19937 random(5);
    std::vector<Sample> scratch(kFrame_samples);
    const std::vector<Sample> boardFrame(kFrame_samples, 0);
    std::vector<std::uint8_t> payload(kFrame_samples);
    double due = 0;
    long sent = 0;
    for (long tick = 0; tick < ticks; ++tick) {
      const bool stalled = tick >= network.stallFrom && tick < network.stallFrom + network.stallFor;
      due += network.packetsPerTick;
      while (static_cast<double>(sent + 1) <= due && !stalled) {
        board::sip::encodeG711(Codec::Pcma, callerFrame(sent, random), payload);
        if (sent % kMarkEvery_frames == 0) cameAt_tick.push_back(tick);
        audio->deliver(1, static_cast<std::uint32_t>(sent * static_cast<long>(kFrame_samples)), payload);
        ++sent;
      }
      (void)session.heardFrame(scratch);
      session.sendFrame(boardFrame);
      if (tick % 25 == 0) writer.flush();
    }
  }
  track->finish();
  writer.flush();
  const board::Pcm heard = testsupport::readWav(track->path(), 1);
  std::vector<long> lags;
  std::size_t at = 0;
  for (const long came : cameAt_tick) {
    while (at < heard.size() && std::abs(heard[at]) < kMarkThreshold) ++at;
    if (at == heard.size()) break;
    lags.push_back(static_cast<long>(at / kFrame_samples) - came);
    at += kMarkEvery_frames / 2 * kFrame_samples;  // past this mark
  }
  EXPECT_GE(lags.size() + 2, cameAt_tick.size()) << "marks missing from the recording";
  return lags;
}

constexpr long kMinutes_ticks = 60 * 1000 / board::kFrame_ms;
// The playout's least delay (two frames) and a frame of the network's jitter.
constexpr long kMostLag_frames = 3;

TEST(RecordingInStep, TheCallersHalfFollowsWhereItCameInAfterAStall) {
  const auto lags = marksLag({.stallFrom = 500, .stallFor = 15}, kMinutes_ticks);
  ASSERT_GT(lags.size(), 50U);
  EXPECT_LE(*std::max_element(lags.begin(), lags.begin() + 10), kMostLag_frames);
  EXPECT_GE(*std::min_element(lags.begin(), lags.end()), 0);
  // Within seconds of the stall, what it left standing is played down.
  EXPECT_LE(*std::max_element(lags.begin() + 20, lags.end()), kMostLag_frames);
}

TEST(RecordingInStep, ACallerClockOnePercentOffDoesNotDrift) {
  for (const double rate : {1.01, 0.99}) {
    const auto lags = marksLag({.packetsPerTick = rate}, 10 * kMinutes_ticks);
    ASSERT_GT(lags.size(), 500U) << rate;
    EXPECT_LE(*std::max_element(lags.begin() + 5, lags.end()), kMostLag_frames) << rate;
    EXPECT_GE(*std::min_element(lags.begin(), lags.end()), 0) << rate;
  }
}

}  // namespace
