// SPDX-License-Identifier: BSD-3-Clause
#include "audioio/RecordingWriter.h"

#include <pthread.h>

#include <algorithm>
#include <array>

#include "media/RealClock.h"

namespace board::audioio {

namespace {

constexpr std::size_t kRecordedFrame_samples = CallRecorder::kChannels * kFrame_samples;
// A queued frame's first sample.
constexpr Sample kHeardNothing = 0;
constexpr Sample kHeardAudio = 1;
constexpr std::size_t kLargestQueuedFrame_samples = 1 + kRecordedFrame_samples;
// Frames written per call to the file: a few system calls per pass rather than one per frame.
constexpr std::size_t kChunk_frames = 16;

}  // namespace

RecordingTrack::RecordingTrack(CallRecorder recorder, int port, RecordingHealth* health)
    : recorder_(std::move(recorder)), path_(recorder_.path()), port_(port), health_(health), frames_(kBuffer_samples) {}

bool RecordingTrack::pushHeard(std::span<const Sample> heard) {
  // Room for the whole frame or nothing queued, so that no frame is ever cut short.
  if (!frames_.hasRoomFor(kLargestQueuedFrame_samples)) {
    overflowed_.store(true);
    return false;
  }
  const Sample mark = heard.empty() ? kHeardNothing : kHeardAudio;
  frames_.push(std::span(&mark, 1));
  frames_.push(heard);
  return true;
}

void RecordingTrack::pushSent(std::span<const Sample> sent) { frames_.push(sent); }

std::string RecordingTrack::error() const {
  std::lock_guard lock(errorMutex_);
  if (error_.empty() && overflowed_.load()) return "o disco não acompanhou a chamada; parte dela não foi gravada";
  return error_;
}

void RecordingTrack::setError(std::string text) {
  std::lock_guard lock(errorMutex_);
  if (error_.empty()) error_ = std::move(text);
}

bool RecordingTrack::drain() {
  // Read finished first: audio queued before it was set is then surely in the buffer.
  const bool finished = finished_.load();
  std::array<Sample, kRecordedFrame_samples> frame;
  std::array<Sample, kChunk_frames * kRecordedFrame_samples> interleaved;
  for (;;) {
    std::size_t frames = 0;
    for (; frames < kChunk_frames; ++frames) {
      if (!pendingMark_) {
        Sample mark = kHeardNothing;
        if (!frames_.popExactly(std::span(&mark, 1))) break;
        pendingMark_ = mark;
      }
      const bool heardAudio = *pendingMark_ == kHeardAudio;
      // Heard then sent, or sent alone.
      const auto queued = std::span(frame).last(heardAudio ? kRecordedFrame_samples : kFrame_samples);
      if (!frames_.popExactly(queued)) break;
      pendingMark_.reset();
      if (!heardAudio) std::fill_n(frame.begin(), kFrame_samples, Sample{0});
      const Sample* heard = frame.data();
      const Sample* sent = heard + kFrame_samples;
      Sample* out = interleaved.data() + frames * kRecordedFrame_samples;
      for (std::size_t i = 0; i < kFrame_samples; ++i) {
        out[2 * i] = sent[i];
        out[2 * i + 1] = heard[i];
      }
    }
    if (frames == 0) break;
    if (!recorder_.isOpen()) continue;
    if (recorder_.write(std::span(interleaved.data(), frames * kRecordedFrame_samples))) {
      if (!written_ && health_) health_->worked();
      written_ = true;
      continue;
    }
    setError(recorder_.lastError());
    if (health_) health_->failed(port_, recorder_.writtenSeconds(), recorder_.lastError());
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
  drainAll();
}

std::shared_ptr<RecordingTrack> RecordingWriter::add(CallRecorder recorder, int port) {
  auto track = std::make_shared<RecordingTrack>(std::move(recorder), port, health_);
  std::lock_guard lock(tracksMutex_);
  tracks_.push_back(track);
  return track;
}

void RecordingWriter::drainAll() {
  std::lock_guard pass(drainMutex_);
  std::vector<std::shared_ptr<RecordingTrack>> tracks;
  {
    std::lock_guard lock(tracksMutex_);
    tracks = tracks_;
  }
  std::vector<RecordingTrack*> closed;
  for (auto& track : tracks)
    if (track->drain()) closed.push_back(track.get());
  std::lock_guard lock(tracksMutex_);
  std::erase_if(tracks_,
                [&](const auto& t) { return std::find(closed.begin(), closed.end(), t.get()) != closed.end(); });
}

void RecordingWriter::flush() { drainAll(); }

void RecordingWriter::run() {
  pthread_setname_np(pthread_self(), "ktx-gravacao");
  while (pace_->waitNextFrame()) drainAll();
}

}  // namespace board::audioio
