// SPDX-License-Identifier: BSD-3-Clause
#include "audioio/RecordingWriter.h"

#include <pthread.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <utility>

#include "media/RealClock.h"

namespace board::audioio {

namespace {

// The file is little-endian; on a big-endian host a stereo sample's bytes are turned round as
// it goes into the queue.
constexpr std::uint32_t inFileOrder(std::uint32_t value) {
  if constexpr (std::endian::native == std::endian::big) return __builtin_bswap32(value);
  return value;
}
constexpr std::uint32_t kRightHalf = 0xFFFF0000u;

}  // namespace

// Both halves into the slot in one pass. The writer reads the slot a quarter of a second later, long
// after it has left the cache, so where the processor can, the slot is written past the cache:
// its lines are not fetched only to be overwritten whole, nor do they push the ports' state out.
void RecordingTrack::interleave(Frame& frame, const Sample* sent, const Sample* heard) {
#if defined(__SSE2__)
  auto* out = reinterpret_cast<__m128i*>(frame.samples.data());
  constexpr std::size_t kPerVector = sizeof(__m128i) / sizeof(Sample);
  static_assert(kFrame_samples % kPerVector == 0 && alignof(Frame) % sizeof(__m128i) == 0);
  for (std::size_t i = 0; i < kFrame_samples; i += kPerVector) {
    const __m128i left = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sent + i));
    const __m128i right =
        heard != nullptr ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(heard + i)) : _mm_setzero_si128();
    _mm_stream_si128(out++, _mm_unpacklo_epi16(left, right));
    _mm_stream_si128(out++, _mm_unpackhi_epi16(left, right));
  }
  // Such stores are not ordered with the rest: all of them land before the frame is published.
  _mm_sfence();
#else
  for (std::size_t i = 0; i < kFrame_samples; ++i) {
    const std::uint32_t right =
        heard != nullptr ? static_cast<std::uint32_t>(static_cast<std::uint16_t>(heard[i])) << 16 : 0;
    frame.samples[i] = inFileOrder(right | static_cast<std::uint16_t>(sent[i]));
  }
#endif
}

RecordingTrack::RecordingTrack(CallRecorder recorder, int port, RecordingHealth* health)
    : recorder_(std::move(recorder)),
      path_(recorder_.path()),
      port_(port),
      health_(health),
      // Zeroed, so that the call's memory is all there from its start, as it will be a second on.
      frames_(std::make_unique<Frame[]>(kQueue_frames)) {
  static_assert(sizeof(Frame) == kFrame_samples * CallRecorder::kFrame_bytes,
                "frames lie back to back, as in the file");
}

bool RecordingTrack::pushHeard(std::span<const Sample> heard) {
  const std::uint64_t filled = producer_.filled.load(std::memory_order_relaxed);
  if (filled - producer_.freedSeen == kQueue_frames) {
    producer_.freedSeen = consumer_.freed.load(std::memory_order_acquire);
    // Room for the whole frame or nothing queued, so that no frame is ever cut short.
    if (filled - producer_.freedSeen == kQueue_frames) {
      producer_.taken = nullptr;
      overflowed_.store(true);
      return false;
    }
  }
  Frame& frame = frames_[filled % kQueue_frames];
  producer_.taken = &frame;
  producer_.heard = heard.size() == kFrame_samples ? heard.data() : nullptr;
  producer_.heardInSlot = !heard.empty() && heard.size() != kFrame_samples;
  // Not a whole frame (no line gives one): into the slot now, its left channel zero till later.
  if (producer_.heardInSlot) {
    frame.samples.fill(0);
    for (std::size_t i = 0; i < std::min<std::size_t>(heard.size(), kFrame_samples); ++i)
      frame.samples[i] = inFileOrder(static_cast<std::uint32_t>(static_cast<std::uint16_t>(heard[i])) << 16);
  }
  return true;
}

void RecordingTrack::pushSent(std::span<const Sample> sent) {
  Frame* frame = std::exchange(producer_.taken, nullptr);
  if (frame == nullptr) return;
  if (sent.size() == kFrame_samples && !producer_.heardInSlot) {
    interleave(*frame, sent.data(), producer_.heard);
  } else {
    // Odd sizes: what is missing of either half is silence.
    for (std::size_t i = 0; i < kFrame_samples; ++i) {
      std::uint32_t right = 0;
      if (producer_.heardInSlot)
        right = inFileOrder(frame->samples[i]) & kRightHalf;
      else if (producer_.heard != nullptr)
        right = static_cast<std::uint32_t>(static_cast<std::uint16_t>(producer_.heard[i])) << 16;
      const std::uint16_t left = i < sent.size() ? static_cast<std::uint16_t>(sent[i]) : 0;
      frame->samples[i] = inFileOrder(right | left);
    }
  }
  producer_.heard = nullptr;
  producer_.heardInSlot = false;
  producer_.filled.store(producer_.filled.load(std::memory_order_relaxed) + 1, std::memory_order_release);
}

std::string RecordingTrack::error() const {
  std::lock_guard lock(errorMutex_);
  if (error_.empty() && overflowed_.load()) return "o disco não acompanhou a chamada; parte dela não foi gravada";
  return error_;
}

void RecordingTrack::setError(std::string text) {
  std::lock_guard lock(errorMutex_);
  if (error_.empty()) error_ = std::move(text);
}

bool RecordingTrack::drain(bool whatever) {
  // Read finished first: audio queued before it was set is then surely counted in filled.
  const bool finished = finished_.load();
  const std::uint64_t filled = producer_.filled.load(std::memory_order_acquire);
  const std::uint64_t freed = consumer_.freed.load(std::memory_order_relaxed);
  const auto queued = static_cast<std::size_t>(filled - freed);
  if (queued > 0 && (whatever || finished || queued >= kWriteFrom_frames)) {
    if (recorder_.isOpen()) {
      // Written from where the frames lie: the queue's tail, then its head where it wraps round.
      const std::size_t from = freed % kQueue_frames;
      const std::size_t tail = std::min(queued, kQueue_frames - from);
      const auto frames = std::span(frames_.get(), kQueue_frames);
      if (recorder_.write(std::as_bytes(frames.subspan(from, tail)), std::as_bytes(frames.first(queued - tail)))) {
        if (!written_ && health_) health_->worked();
        written_ = true;
      } else {
        setError(recorder_.lastError());
        if (health_) health_->failed(port_, recorder_.writtenSeconds(), recorder_.lastError());
      }
    }
    consumer_.freed.store(filled, std::memory_order_release);
  }
  if (!finished) return false;
  std::error_code ignored;
  if (recorder_.isOpen() && !recorder_.close()) setError(recorder_.lastError());
  if (discarded_.load()) std::filesystem::remove(path_, ignored);
  return true;
}

RecordingWriter::RecordingWriter(std::unique_ptr<media::Clock> pace, RecordingHealth* health)
    : pace_(pace ? std::move(pace) : std::make_unique<media::RealClock>(std::chrono::milliseconds(kWritePeriod_ms))),
      health_(health) {
  pace_->start();
  thread_ = std::thread([this] { run(); });
}

RecordingWriter::~RecordingWriter() {
  pace_->stop();
  thread_.join();
  for (auto& track : tracks_) track->finish();
  drainAll(true);
}

std::shared_ptr<RecordingTrack> RecordingWriter::add(CallRecorder recorder, int port) {
  auto track = std::make_shared<RecordingTrack>(std::move(recorder), port, health_);
  std::lock_guard lock(tracksMutex_);
  tracks_.push_back(track);
  return track;
}

void RecordingWriter::drainAll(bool whatever) {
  std::lock_guard pass(drainMutex_);
  std::vector<std::shared_ptr<RecordingTrack>> tracks;
  {
    std::lock_guard lock(tracksMutex_);
    tracks = tracks_;
  }
  std::vector<RecordingTrack*> closed;
  for (auto& track : tracks)
    if (track->drain(whatever)) closed.push_back(track.get());
  std::lock_guard lock(tracksMutex_);
  std::erase_if(tracks_,
                [&](const auto& t) { return std::find(closed.begin(), closed.end(), t.get()) != closed.end(); });
}

void RecordingWriter::flush() { drainAll(true); }

void RecordingWriter::run() {
  pthread_setname_np(pthread_self(), "ktx-gravacao");
  while (pace_->waitNextFrame()) drainAll(false);
}

}  // namespace board::audioio
