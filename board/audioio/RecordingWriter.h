// SPDX-License-Identifier: BSD-3-Clause
// Writes every call's recording on a thread of its own, so that a slow disk never holds up the
// media thread: the media thread only puts each frame in its call's queue; this thread writes
// each call's queue in large pieces, then closes the file once the call has ended and all of
// it is written.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audioio/CallRecorder.h"
#include "audioio/RecordingHealth.h"
#include "media/Clock.h"

namespace board::audioio {

// One call's recording as the media thread feeds it: a queue of frames, each in its slot as it
// will lie in the file (both channels interleaved, little-endian), filled where it lies by the
// media thread and written from there by the writer, which frees the slots it has written.
class RecordingTrack {
 public:
  // The slack the disk has, both channels: 1.2 s, 38400 bytes a call. The writer takes a call's
  // audio once 0.24 s of it is queued, so that a call costs a few system calls a second; with
  // 2000 calls the files fell at most 60 ms behind that (bench_media measures the lag), so a
  // disk that stalls for about 0.9 s loses nothing. A longer stall loses audio, and the call's
  // end reports it.
  static constexpr std::size_t kBuffer_samples = kSampleRate_hz * CallRecorder::kChannels * 6 / 5;
  static constexpr std::size_t kQueue_frames = kBuffer_samples / (CallRecorder::kChannels * kFrame_samples);
  static constexpr std::size_t kWriteFrom_frames = 12;

  // `port` names the call when its recording fails; `health` (may be null) hears how it goes.
  RecordingTrack(CallRecorder recorder, int port, RecordingHealth* health);

  // Media thread, once each per frame and in this order: what came in from the line, then what
  // the board sent, kFrame_samples each; nothing heard (empty) is recorded as silence. A frame
  // the queue has no room for is lost whole: pushHeard returns false, and its sent half is
  // then not pushed. What was heard is read where it lies when the sent half comes, so it must
  // stay there until then, as the media thread keeps a frame's audio until it has been sent;
  // the frame is the writer's once both halves are in.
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
  // One sample of each channel as the file has it: left in the low half, little-endian.
  using StereoSample = std::uint32_t;
  struct alignas(64) Frame {
    std::array<StereoSample, kFrame_samples> samples;
  };

  static void interleave(Frame& frame, const Sample* sent, const Sample* heard);
  // Writer thread: writes what is queued, once there is enough of it (`whatever`: any of it);
  // true once the file is closed for good.
  bool drain(bool whatever);
  void setError(std::string text);

  CallRecorder recorder_;
  std::filesystem::path path_;
  const int port_;
  RecordingHealth* const health_;
  // Writer thread: this recording has been written to once, so its folder works.
  bool written_ = false;
  std::unique_ptr<Frame[]> frames_;
  // Free-running frame counts, each side's own on a line of its own with what it last saw of
  // the other's: the media thread looks at the writer's only when the queue seems full.
  struct alignas(64) Producer {
    std::atomic<std::uint64_t> filled{0};
    std::uint64_t freedSeen = 0;
    // Between a frame's two halves: its slot, and what was heard (null: nothing, or a part
    // frame already in the slot).
    Frame* taken = nullptr;
    const Sample* heard = nullptr;
    bool heardInSlot = false;
  } producer_;
  struct alignas(64) Consumer {
    std::atomic<std::uint64_t> freed{0};
  } consumer_;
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
  // Writes on the calling thread whatever is queued, however little and whatever the pace, and
  // returns once every finished track is written and closed.
  void flush();

 private:
  void run();
  // `whatever`: every track's queue, however little is in it.
  void drainAll(bool whatever);

  std::unique_ptr<media::Clock> pace_;
  RecordingHealth* const health_;
  std::mutex tracksMutex_;
  std::vector<std::shared_ptr<RecordingTrack>> tracks_;
  // One pass at a time: each queue has a single reader.
  std::mutex drainMutex_;
  std::thread thread_;
};

}  // namespace board::audioio
