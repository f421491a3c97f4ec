// SPDX-License-Identifier: BSD-3-Clause
// Writes every call's recording on a thread of its own, so that a slow disk never holds up the
// media thread: the media thread only queues each frame; this thread writes, then closes the
// file once the call has ended and all of it is written.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "audioio/CallRecorder.h"
#include "audioio/RecordingHealth.h"
#include "audioio/RingBuffer.h"
#include "media/Clock.h"

namespace board::audioio {

// One call's recording as the media thread feeds it.
class RecordingTrack {
 public:
  // The slack the disk has, both channels: 1 s, 32 KiB a call. The writer comes every
  // kWritePeriod_ms; with 2000 calls it fell at most 80 ms behind, also while 3 GB were
  // written to the same disk (bench_media measures it), so this rides out a disk that stalls
  // twelve times as long. A longer stall loses audio, and the call's end reports it.
  static constexpr std::size_t kBuffer_samples = kSampleRate_hz * CallRecorder::kChannels;

  // `port` names the call when its recording fails; `health` (may be null) hears how it goes.
  RecordingTrack(CallRecorder recorder, int port, RecordingHealth* health);

  // Media thread, once each per frame and in this order: what came in from the line, then what
  // the board sent, kFrame_samples each; nothing heard (empty) is recorded as silence. A frame
  // the queue has no room for is lost whole: pushHeard returns false, and its sent half is
  // then not pushed.
  bool pushHeard(std::span<const Sample> heard);
  void pushSent(std::span<const Sample> sent);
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
  const int port_;
  RecordingHealth* const health_;
  // Writer thread: this recording has been written to once, so its folder works.
  bool written_ = false;
  // Frame by frame: a mark, what was heard unless the mark says nothing was, then what was sent;
  // the writer interleaves them into the file's two channels. A frame with nothing heard
  // (a line that sends nothing, a caller on mute) is half the size.
  RingBuffer frames_;
  // Writer thread: the mark of a frame whose rest has not all come yet.
  std::optional<Sample> pendingMark_;
  std::atomic<bool> finished_{false};
  std::atomic<bool> overflowed_{false};
  std::atomic<bool> discarded_{false};
  mutable std::mutex errorMutex_;
  std::string error_;
};

class RecordingWriter {
 public:
  static constexpr int kWritePeriod_ms = 50;

  // One pass over the recordings at each tick of `pace`; null: every kWritePeriod_ms. `health`
  // (may be null, else outlives the writer) hears of recordings that fail and work.
  explicit RecordingWriter(std::unique_ptr<media::Clock> pace = nullptr, RecordingHealth* health = nullptr);
  ~RecordingWriter();  // writes and closes what is left
  RecordingWriter(const RecordingWriter&) = delete;
  RecordingWriter& operator=(const RecordingWriter&) = delete;

  std::shared_ptr<RecordingTrack> add(CallRecorder recorder, int port = 0);
  // Writes on the calling thread whatever is queued, whatever the pace, and returns once every
  // finished track is written and closed.
  void flush();

 private:
  void run();
  void drainAll();

  std::unique_ptr<media::Clock> pace_;
  RecordingHealth* const health_;
  std::mutex tracksMutex_;
  std::vector<std::shared_ptr<RecordingTrack>> tracks_;
  // One pass at a time: each queue has a single reader.
  std::mutex drainMutex_;
  std::thread thread_;
};

}  // namespace board::audioio
