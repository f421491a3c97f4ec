// Writes every call's recording on a thread of its own, so that a slow disk never holds up the
// media thread: the media thread only queues each frame; this thread writes, then closes the
// file once the call has ended and all of it is written.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "line/CallRecorder.h"
#include "line/RingBuffer.h"

namespace board::line {

// One call's recording as the media thread feeds it.
class RecordingTrack {
 public:
  // 10 s of slack for the disk, both channels.
  static constexpr std::size_t kBuffer_samples = 10 * kSampleRate_hz * CallRecorder::kChannels;

  explicit RecordingTrack(CallRecorder recorder);

  // Media thread; interleaved, left then right.
  void push(std::span<const Sample> frame);
  // Any thread: no more audio will come.
  void finish() { finished_.store(true); }
  // Any thread: the call never began; the file goes, once nothing feeds it.
  void discard() {
    discarded_.store(true);
    finish();
  }

  const std::filesystem::path& path() const { return path_; }
  // Empty while all went well; otherwise what was lost and why.
  std::string error() const;

 private:
  friend class RecordingWriter;
  // Writer thread: true once the file is closed for good.
  bool drain();
  void setError(std::string text);

  CallRecorder recorder_;
  std::filesystem::path path_;
  RingBuffer frames_;
  std::atomic<bool> finished_{false};
  std::atomic<bool> overflowed_{false};
  std::atomic<bool> discarded_{false};
  mutable std::mutex errorMutex_;
  std::string error_;
};

class RecordingWriter {
 public:
  static constexpr int kWritePeriod_ms = 50;

  RecordingWriter();
  ~RecordingWriter();  // writes and closes what is left
  RecordingWriter(const RecordingWriter&) = delete;
  RecordingWriter& operator=(const RecordingWriter&) = delete;

  std::shared_ptr<RecordingTrack> add(CallRecorder recorder);
  // Returns once every finished track is written and closed.
  void flush();

 private:
  void run();
  void drainAll();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable drained_;
  std::vector<std::shared_ptr<RecordingTrack>> tracks_;
  bool stopping_ = false;
  std::uint64_t passes_ = 0;
  std::thread thread_;
};

}  // namespace board::line
