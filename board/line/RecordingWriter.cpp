/*
 * Moves call audio from per-track queues to disk on a separate thread. Each frame is queued as its
 * heard half, then its sent half; drain() turns whole pairs into interleaved samples and closes
 * the file of a finished track. A pass over the tracks runs at each tick of the pace clock, on
 * flush() and at destruction, and drops the tracks it closed from the list.
 */
#include "line/RecordingWriter.h"

#include <pthread.h>

#include <algorithm>
#include <array>

#include "media/RealClock.h"

namespace board::line {

namespace {

constexpr std::size_t kQueuedFrame_samples = CallRecorder::kChannels * kFrameSamples;
// Frames written per call to the file: a few system calls per pass rather than one per frame.
constexpr std::size_t kChunk_frames = 16;

}  // namespace

RecordingTrack::RecordingTrack(CallRecorder recorder)
    : recorder_(std::move(recorder)), path_(recorder_.path()), frames_(kBuffer_samples) {}

void RecordingTrack::pushHeard(std::span<const Sample> heard) {
  // Whole frames or nothing, so that the writer never finds half of one.
  if (frames_.hasRoomFor(kQueuedFrame_samples)) frames_.push(heard);
  else overflowed_.store(true);
}

// If pushHeard found no room, the count still stands on a whole-frame boundary, so the remainder
// is 0 and this half is dropped too, keeping the halves paired.
void RecordingTrack::pushSent(std::span<const Sample> sent) {
  // Only after this frame's heard half, which is then the last thing queued.
  if (frames_.pushed() % kQueuedFrame_samples == kFrameSamples) frames_.push(sent);
}

std::string RecordingTrack::error() const {
  std::lock_guard lock(errorMutex_);
  if (error_.empty() && overflowed_.load()) return "o disco não acompanhou a chamada; parte dela não foi gravada";
  return error_;
}

// The first failure is kept, and error() prefers it to the overflow text.
void RecordingTrack::setError(std::string text) {
  std::lock_guard lock(errorMutex_);
  if (error_.empty()) error_ = std::move(text);
}

bool RecordingTrack::drain() {
  // Read finished first: audio queued before it was set is then surely in the buffer.
  const bool finished = finished_.load();
  std::array<Sample, kChunk_frames * kQueuedFrame_samples> queued;
  std::array<Sample, kChunk_frames * kQueuedFrame_samples> interleaved;
  for (;;) {
    // A heard half still waiting for its sent half rounds down to no frame and stays queued for a
    // later pass.
    const std::size_t frames = std::min(frames_.size() / kQueuedFrame_samples, kChunk_frames);
    if (frames == 0) break;
    frames_.pop(std::span(queued.data(), frames * kQueuedFrame_samples));
    for (std::size_t f = 0; f < frames; ++f) {
      const Sample* heard = queued.data() + f * kQueuedFrame_samples;
      const Sample* sent = heard + kFrameSamples;
      Sample* out = interleaved.data() + f * kQueuedFrame_samples;
      for (std::size_t i = 0; i < kFrameSamples; ++i) {
        out[2 * i] = sent[i];
        out[2 * i + 1] = heard[i];
      }
    }
    // The samples are already popped, so the queue keeps emptying even when the file is not open
    // or a write fails.
    if (recorder_.isOpen() && !recorder_.write(std::span(interleaved.data(), frames * kQueuedFrame_samples)))
      setError(recorder_.lastError());
  }
  if (!finished) return false;
  std::error_code ignored;
  if (recorder_.isOpen() && !recorder_.close()) setError(recorder_.lastError());
  if (discarded_.load()) std::filesystem::remove(path_, ignored);
  return true;
}

RecordingWriter::RecordingWriter(std::unique_ptr<media::Clock> pace)
    : pace_(pace ? std::move(pace) : std::make_unique<media::RealClock>(std::chrono::milliseconds(kWritePeriod_ms))) {
  pace_->start();
  thread_ = std::thread([this] { run(); });
}

// The thread is joined before the tracks are finished; finishing them makes the last pass close
// even a call still being recorded.
RecordingWriter::~RecordingWriter() {
  pace_->stop();
  thread_.join();
  for (auto& track : tracks_) track->finish();
  drainAll();
}

std::shared_ptr<RecordingTrack> RecordingWriter::add(CallRecorder recorder) {
  auto track = std::make_shared<RecordingTrack>(std::move(recorder));
  std::lock_guard lock(tracksMutex_);
  tracks_.push_back(track);
  return track;
}

void RecordingWriter::drainAll() {
  // One pass at a time: flush() may run beside the writer thread, and each queue allows a single
  // consumer.
  std::lock_guard pass(drainMutex_);
  std::vector<std::shared_ptr<RecordingTrack>> tracks;
  {
    // Copying the list keeps add() from waiting on the disk.
    std::lock_guard lock(tracksMutex_);
    tracks = tracks_;
  }
  std::vector<RecordingTrack*> closed;
  for (auto& track : tracks)
    if (track->drain()) closed.push_back(track.get());
  std::lock_guard lock(tracksMutex_);
  // Matched by pointer, since add() may have grown the list meanwhile; the copy keeps those
  // pointers valid.
  std::erase_if(tracks_, [&](const auto& t) { return std::find(closed.begin(), closed.end(), t.get()) != closed.end(); });
}

void RecordingWriter::flush() { drainAll(); }

void RecordingWriter::run() {
  pthread_setname_np(pthread_self(), "ktx-gravacao");
  while (pace_->waitNextFrame()) drainAll();
}

}  // namespace board::line
