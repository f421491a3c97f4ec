#include "line/RecordingWriter.h"

#include <pthread.h>

#include <algorithm>
#include <array>

namespace board::line {

RecordingTrack::RecordingTrack(CallRecorder recorder)
    : recorder_(std::move(recorder)), path_(recorder_.path()), frames_(kBuffer_samples) {}

void RecordingTrack::push(std::span<const Sample> frame) {
  if (frames_.push(frame) < frame.size()) overflowed_.store(true);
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

bool RecordingTrack::drain() {
  // Read finished first: audio queued before it was set is then surely in the buffer.
  const bool finished = finished_.load();
  std::array<Sample, 4 * kFrameSamples> chunk;
  for (std::size_t got = frames_.pop(chunk); got > 0; got = frames_.pop(chunk))
    if (recorder_.isOpen() && !recorder_.write(std::span(chunk.data(), got))) setError(recorder_.lastError());
  if (!finished) return false;
  std::error_code ignored;
  if (recorder_.isOpen() && !recorder_.close()) setError(recorder_.lastError());
  if (discarded_.load()) std::filesystem::remove(path_, ignored);
  return true;
}

RecordingWriter::RecordingWriter() : thread_([this] { run(); }) {}

RecordingWriter::~RecordingWriter() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
  for (auto& track : tracks_) {
    track->finish();
    track->drain();
  }
}

std::shared_ptr<RecordingTrack> RecordingWriter::add(CallRecorder recorder) {
  auto track = std::make_shared<RecordingTrack>(std::move(recorder));
  std::lock_guard lock(mutex_);
  tracks_.push_back(track);
  return track;
}

void RecordingWriter::drainAll() {
  std::vector<std::shared_ptr<RecordingTrack>> tracks;
  {
    std::lock_guard lock(mutex_);
    tracks = tracks_;
  }
  std::vector<RecordingTrack*> closed;
  for (auto& track : tracks)
    if (track->drain()) closed.push_back(track.get());
  std::lock_guard lock(mutex_);
  std::erase_if(tracks_, [&](const auto& t) { return std::find(closed.begin(), closed.end(), t.get()) != closed.end(); });
  ++passes_;
  drained_.notify_all();
}

void RecordingWriter::flush() {
  std::unique_lock lock(mutex_);
  // Two whole passes after now: the first may have begun before the call ended.
  const std::uint64_t target = passes_ + 2;
  wake_.notify_all();
  drained_.wait(lock, [&] { return passes_ >= target || stopping_; });
}

void RecordingWriter::run() {
  pthread_setname_np(pthread_self(), "ktx-gravacao");
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    wake_.wait_for(lock, std::chrono::milliseconds(kWritePeriod_ms));
    lock.unlock();
    drainAll();
    lock.lock();
  }
}

}  // namespace board::line
