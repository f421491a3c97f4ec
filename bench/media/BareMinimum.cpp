// SPDX-License-Identifier: BSD-3-Clause
#include "BareMinimum.h"

#include <algorithm>
#include <array>
#include <chrono>

#include "TimedClock.h"
#include "farend/FarEndLink.h"
#include "media/RealClock.h"

namespace bench {

namespace {

using board::Sample;

// Serves all ports from the thread that calls run(), while two helper threads stand in for the
// callers and the recording writer. Ring buffers link them: the callers' thread fills the incoming
// ones and empties the outgoing ones, and the drainer empties the recordings. The helpers live
// from construction to destruction, so they keep going between runs.
constexpr auto kDrainPeriod = std::chrono::milliseconds(50);  // the recording writer's
constexpr std::size_t kLead_frames = 2;                       // the callers', as FarEndCallers
constexpr Sample kHeardMark = 1;                              // one sample ahead of each heard half

}  // namespace

// Needs at least one phrase, as the starting phrase is taken modulo their count. The threads start
// last because they walk ports_ and its buffers at once.
BareMinimum::BareMinimum(int ports, std::vector<board::PcmPtr> phrases, std::size_t queue_samples,
                         const Callers& callers)
    : phrases_(std::move(phrases)), callerAudio_(callerAudio(callers.sound)), listening_(callers.listening) {
  ports_.resize(static_cast<std::size_t>(ports));
  constexpr std::size_t kLine_samples = board::farend::FarEndLink::kAudioBuffer_samples;
  for (std::size_t p = 0; p < ports_.size(); ++p) {
    // Spreads the starting phrases: with 10 of them, ports 0, 1 and 2 begin at 0, 9 and 8.
    ports_[p].phrase = (p * 7919) % phrases_.size();
    ports_[p].incoming = std::make_unique<board::audioio::RingBuffer>(kLine_samples);
    ports_[p].outgoing = std::make_unique<board::audioio::RingBuffer>(kLine_samples);
    ports_[p].recording = std::make_unique<board::audioio::RingBuffer>(queue_samples);
  }
  drainer_ = std::thread([this] { drainRecordings(); });
  callers_ = std::thread([this] { playCallers(); });
}

// Both threads must be joined before the members they use are destroyed; each sees the flag only
// after its current sleep.
BareMinimum::~BareMinimum() {
  stopping_.store(true);
  drainer_.join();
  callers_.join();
}

std::vector<std::int64_t> BareMinimum::run(int frames, BareWork work) {
  board::media::RealClock clock;
  clock.start();
  std::vector<std::int64_t> cpu_ns;
  cpu_ns.reserve(static_cast<std::size_t>(frames));
  // The result is shorter than asked if the clock stops waiting early.
  for (int f = 0; f < frames && clock.waitNextFrame(); ++f) {
    // Read after the wait, so only the frame's work is counted.
    const auto before = threadCpu_ns();
    if (work == BareWork::LikeTheBoard)
      frameLikeTheBoard();
    else
      frameCopyOnly();
    cpu_ns.push_back(threadCpu_ns() - before);
  }
  return cpu_ns;
}

// Leaves offset inside the phrase, moving to the next one as soon as it is used up. With
// 160-sample frames and a 400-sample phrase, two frames are returned in place; the third joins its
// last 80 samples to 80 of the next, whose offset becomes 80. A composed frame lasts only until
// the next one is composed.
std::span<const Sample> BareMinimum::nextSpoken(Port& port) {
  const board::Pcm* clip = phrases_[port.phrase].get();
  if (clip->size() - port.offset >= frame_.size()) {
    const Sample* from = clip->data() + port.offset;
    port.offset += frame_.size();
    if (port.offset == clip->size()) {
      port.offset = 0;
      port.phrase = (port.phrase + 1) % phrases_.size();
    }
    return {from, frame_.size()};
  }
  std::size_t written = 0;
  // Loops because a phrase may be shorter than the gap left; an empty one is skipped, but at least
  // one must have samples.
  while (written < frame_.size()) {
    clip = phrases_[port.phrase].get();
    const std::size_t n = std::min(clip->size() - port.offset, frame_.size() - written);
    std::copy_n(clip->data() + port.offset, n, frame_.data() + written);
    written += n;
    port.offset += n;
    if (port.offset == clip->size()) {
      port.offset = 0;
      port.phrase = (port.phrase + 1) % phrases_.size();
    }
  }
  return frame_;
}

void BareMinimum::frameLikeTheBoard() {
  for (auto& port : ports_) {
    const auto heard = port.incoming->peekExactly(heard_);
    // The recording order is fixed: mark, heard half, spoken half.
    port.recording->push(std::span(&kHeardMark, 1));
    port.recording->push(heard);
    const auto spoken = nextSpoken(port);
    port.recording->push(spoken);
    if (listening_) port.outgoing->push(spoken);
  }
}

void BareMinimum::frameCopyOnly() {
  for (auto& port : ports_) {
    const auto spoken = nextSpoken(port);
    // A composed frame already lies in frame_, so copying it would be onto itself.
    if (spoken.data() != frame_.data()) std::copy(spoken.begin(), spoken.end(), frame_.begin());
    port.recording->push(frame_);
  }
}

void BareMinimum::drainRecordings() {
  std::array<Sample, 8 * board::kFrame_samples> chunk{};
  while (!stopping_.load()) {
    // Several frames pile up per port during this sleep, so the recording queue has to hold them.
    std::this_thread::sleep_for(kDrainPeriod);
    for (auto& port : ports_)
      while (port.recording->pop(chunk) > 0) {
      }
  }
}

void BareMinimum::playCallers() {
  const std::size_t frame = board::kFrame_samples;
  // Zero when the audio is shorter than one frame; the loop below then sends nothing and never
  // divides by zero.
  const std::size_t places = callerAudio_.size() / frame;
  std::array<Sample, 4 * board::kFrame_samples> said{};
  auto due = std::chrono::steady_clock::now();
  std::uint64_t framesSent = 0;
  for (std::uint64_t tick = 0; !stopping_.load(); ++tick) {
    // The first tick sends three frames, one due now and two in hand; one per tick then keeps that
    // lead.
    const std::uint64_t frames = tick == 0 ? kLead_frames + 1 : 1;
    for (std::size_t i = 0; i < ports_.size(); ++i) {
      auto& port = ports_[i];
      for (std::uint64_t f = 0; f < frames && places > 0; ++f) {
        // Each port reads the shared audio from its own place: with 500 places, port 1 sends 419,
        // 420 and 421 first, then 422.
        const std::size_t place = (i * 7919 + framesSent + f) % places;
        port.incoming->push(std::span<const Sample>(callerAudio_).subspan(place * frame, frame));
      }
      while (port.outgoing->pop(said) > 0) {
      }
    }
    framesSent += frames;
    // Advances from the previous due time, not from now, so a late wake-up does not shift later
    // ticks.
    due += std::chrono::milliseconds(board::kFrame_ms);
    std::this_thread::sleep_until(due);
  }
}

}  // namespace bench
