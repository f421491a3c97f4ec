// SPDX-License-Identifier: BSD-3-Clause
// Writes every call's recording off the media thread, so that a slow or full disk never holds
// up a call: the media thread only puts each frame in its call's queue, blocks of the writer's
// pool; a collecting thread that never touches the disk moves the filled blocks into the call's
// backlog every 50 ms and hands out empty ones; a disk thread writes each backlog from its
// blocks, a call's at a time and a few in a second (the file system's cost is mostly per write),
// then closes each file once its call has ended and all of it is written. A disk that stalls or fills up costs memory,
// up to a bound per call and in total (`[gravacao] espera_disco`, `memoria_espera`); past it, what a call loses is
// written as silence once the disk takes writes again, so that the file's time stays the call's time, and each lost
// span is told.
#pragma once

#include <array>
#include <atomic>
#include <bit>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audioio/CallRecorder.h"
#include "audioio/RecordingHealth.h"
#include "media/Clock.h"

namespace board::audioio {

// How much of the calls' audio may wait in memory while the disk does not take it.
struct RecordingBounds {
  static constexpr int kDefaultPerCall_s = 10;
  static constexpr std::size_t kDefaultTotal_bytes = std::size_t{128} << 20;
  std::size_t perCall_frames = static_cast<std::size_t>(kDefaultPerCall_s) * 1000 / kFrame_ms;
  std::size_t total_bytes = kDefaultTotal_bytes;
};

class RecordingWriter;

// One call's recording as the media thread feeds it: frames in blocks, each frame in its slot
// as it will lie in the file (both channels interleaved, little-endian), filled where it lies by
// the media thread; the collecting thread moves whole blocks (pointers, not audio) into the
// call's backlog and hands the media thread empty ones, and the disk thread writes the backlog
// straight from the blocks, then gives them back to the writer's pool. A call holds a few
// blocks of the pool at a time, plus a reserve of its own in memory the system lends only once
// touched: the media thread falls back on it when the collector is late, so that a starved
// collector costs memory only while it is starved.
class RecordingTrack {
 public:
  // 40 ms a block: small, as what a call holds beyond its backlog is a block being filled and
  // the spares, yet a handful of pointers a second to move.
  static constexpr std::size_t kBlock_frames = 2;
  // Blocks the collector keeps ready for the media thread beyond the one it fills: 120 ms, over
  // two of the collector's passes.
  static constexpr std::size_t kSpareBlocks = 3;
  // The reserve: with the spares, slack for the collecting thread of 1.2 s, both channels. The
  // collector waits on no disk, so only a processor starved for over a second overflows it; the
  // disk's own slack is the backlog behind it.
  static constexpr std::size_t kSlack_frames = 60;
  static constexpr std::size_t kReserveBlocks = kSlack_frames / kBlock_frames - kSpareBlocks;
  static constexpr std::size_t kQueue_frames = (kSpareBlocks + kReserveBlocks) * kBlock_frames;
  static constexpr std::size_t kBuffer_samples = kQueue_frames * kFrame_samples * CallRecorder::kChannels;
  // The disk thread writes a call's backlog once 0.6 s of it waits: a file system's cost is
  // mostly per write, so a call costs under two writes and headers a second. A program killed
  // mid-call leaves a file that plays up to about its last second.
  static constexpr std::size_t kWriteFrom_frames = 30;
  // What a call gathers for its next write is not waiting for the disk: the bound per call
  // (`espera_disco`) counts what lies past a write's worth, so that a call loses audio no sooner
  // than that long after its disk stopped, wherever its writes stood then.
  static constexpr std::size_t kGathering_frames = kWriteFrom_frames;

  // `port` names the call when its recording fails; `health` (may be null) hears how it goes.
  RecordingTrack(CallRecorder recorder, int port, RecordingHealth* health, RecordingWriter& writer);
  ~RecordingTrack();
  RecordingTrack(const RecordingTrack&) = delete;
  RecordingTrack& operator=(const RecordingTrack&) = delete;

  // Media thread, once each per frame and in this order: what came in from the line, then what
  // the board sent, kFrame_samples each; nothing heard (empty) is recorded as silence. A frame
  // the queue has no room for is lost whole (and counted, so that silence takes its place):
  // pushHeard returns false, and its sent half is then not pushed. What was heard is read where
  // it lies when the sent half comes, so it must stay there until then, as the media thread
  // keeps a frame's audio until it has been sent; the frame is the collector's once both halves
  // are in.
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
  struct Block {
    std::array<Frame, kBlock_frames> frames;
    std::uint64_t lostBefore_frames = 0;  // frames the media thread lost just before this block's first
  };
  // A piece of the backlog: audio frames in a block, or that many frames of silence standing
  // for audio that was lost.
  struct Piece {
    Block* audio = nullptr;
    std::size_t audio_frames = 0;
    std::uint64_t silence_frames = 0;
  };
  // Blocks handed from the media thread to the collector: more than it can fill between two passes.
  static constexpr std::size_t kFullSlots = std::bit_ceil(2 * kSpareBlocks + kReserveBlocks + 1);
  static_assert(kFullSlots >= 2 * kSpareBlocks + kReserveBlocks + 1);

  static void interleave(Frame& frame, const Sample* sent, const Sample* heard);
  // Media thread: the next block to fill (a spare, else the reserve's next), or null.
  Block* nextBlock();
  bool inReserve(const Block* block) const;
  // Collecting and disk threads: a block no longer needed, to the pool or the reserve.
  void release(Block* block);
  // Collecting thread: moves what is filled into the backlog, within the bounds, and keeps the
  // media thread's spares ready; true once the call has ended and all of it is in the backlog.
  bool collect(const RecordingBounds& bounds);
  // `afterLosses`: the media thread lost frames since the collector last looked, which the
  // blocks then say where.
  void take(Block* block, std::size_t frames, const RecordingBounds& bounds, bool afterLosses);
  void supply();
  void lose(std::uint64_t frames);
  void closeGap();
  // Disk thread: writes the backlog once there is enough of it (`whatever`: any of it) and the
  // disk is due to be tried; true once the file is closed for good.
  bool write(bool whatever);
  bool writePieces(std::deque<Piece>& pieces);
  void setError(std::string text);

  CallRecorder recorder_;
  std::filesystem::path path_;
  const int port_;
  RecordingHealth* const health_;
  RecordingWriter& writer_;
  // The reserve: kReserveBlocks blocks in pages of their own, untouched until used.
  Block* reserve_ = nullptr;
  std::size_t reserve_bytes_ = 0;
  std::array<std::atomic<bool>, kReserveBlocks> reserveFree_;
  // Collector to media thread: spare blocks; media thread to collector: filled ones.
  std::array<Block*, kSpareBlocks> spares_{};
  std::array<Block*, kFullSlots> full_{};
  // Free-running counts, each side's own on a line of its own with what it last saw of the
  // other's: the media thread looks at the collector's only when it runs out of what it saw.
  struct alignas(64) Producer {
    std::atomic<std::uint64_t> filled{0};     // frames kept, in every block taken
    std::atomic<std::uint64_t> published{0};  // blocks filled whole and handed over
    std::atomic<std::uint64_t> lost{0};
    std::atomic<std::uint64_t> sparesTaken{0};
    std::atomic<Block*> block{nullptr};  // the block being filled
    std::uint64_t sparesSeen = 0;
    std::uint64_t reserveNext = 0;
    std::uint64_t lostSinceBlock = 0;
    std::size_t inBlock_frames = 0;
    // Between a frame's two halves: its slot, and what was heard (null: nothing, or a part
    // frame already in the slot).
    Frame* taken = nullptr;
    const Sample* heard = nullptr;
    bool heardInSlot = false;
  } producer_;
  struct alignas(64) Consumer {
    std::atomic<std::uint64_t> sparesGiven{0};
  } consumer_;
  std::atomic<bool> finished_{false};
  std::atomic<bool> discarded_{false};

  // Collecting thread only.
  std::uint64_t blocksCollected_ = 0;
  std::uint64_t lostSeen_ = 0;    // of the media thread's losses, those put in the call's time
  std::uint64_t callFrames_ = 0;  // the call's frames so far, kept or lost
  std::uint64_t gapFrom_frames_ = 0;
  std::uint64_t gap_frames_ = 0;  // the span being lost now
  bool collected_ = false;        // the call ended and all of it is in the backlog
  struct Gap {
    std::uint64_t from_frames, frames;
  };
  std::vector<Gap> closedGaps_;  // to be told

  // Between the two threads.
  std::mutex backlogMutex_;
  std::deque<Piece> backlog_;
  std::uint64_t backlogAudio_frames_ = 0;
  std::size_t backlogGaps_ = 0;                    // pieces of silence in it
  std::atomic<std::uint64_t> held_frames_{0};      // in the backlog or being written
  std::atomic<bool> complete_{false};              // collected_, as the disk thread sees it
  std::atomic<std::uint64_t> callTime_frames_{0};  // callFrames_, as the disk thread sees it

  // Disk thread only.
  static constexpr int kTriesAfterEnd = 3;
  std::uint64_t fileFrames_ = 0;  // the call's frames in the file, audio or silence
  std::size_t writeFrom_frames_;  // a call's first write comes sooner, so that calls begun together write apart
  bool failing_ = false;
  std::uint64_t failedAtPass_ = 0;
  int triesAfterEnd_ = 0;
  std::string gateError_;  // a failure the disk gate made

  mutable std::mutex errorMutex_;
  std::string error_;
};

class RecordingWriter {
 public:
  static constexpr int kWritePeriod_ms = 50;
  // A disk that failed a write is tried again once a second.
  static constexpr int kRetryPasses = 1000 / kWritePeriod_ms;
  // Tests: called on the disk thread before each write; it may block as a stalled disk does,
  // and returns 0 to let the write go or an errno to fail it with.
  using DiskGate = std::function<int()>;

  // One pass over the recordings at each tick of `pace`; null: every kWritePeriod_ms. `health`
  // (may be null, else outlives the writer) hears of recordings that fail and work.
  explicit RecordingWriter(std::unique_ptr<media::Clock> pace = nullptr, RecordingHealth* health = nullptr,
                           DiskGate gate = {});
  ~RecordingWriter();  // writes and closes what is left
  RecordingWriter(const RecordingWriter&) = delete;
  RecordingWriter& operator=(const RecordingWriter&) = delete;

  // Any thread; taken up at the next pass.
  void setBounds(RecordingBounds bounds);
  std::shared_ptr<RecordingTrack> add(CallRecorder recorder, int port = 0);
  // Writes on the calling thread whatever is queued, however little and whatever the pace, and
  // returns once every finished track is written and closed (or its disk failed once more).
  void flush();
  // Returns once the disk thread has done the pass the last collecting pass asked for (tests).
  void waitForDisk();
  // The calls' audio waiting in memory for the disk now, in the blocks that hold it.
  std::size_t heldBytes() const { return held_bytes_.load(); }

 private:
  friend class RecordingTrack;
  void collectLoop();
  void diskLoop();
  void collectAll();
  void writeAll(bool whatever);
  std::vector<std::shared_ptr<RecordingTrack>> tracks();
  // The pool of blocks the calls fill.
  void takeBlocks(std::span<RecordingTrack::Block*> blocks);
  void giveBack(std::span<RecordingTrack::Block* const> blocks);
  // A block's room in the backlog, within the bound for all calls; false: none.
  bool holdBlock(const RecordingBounds& bounds);
  void unholdBlocks(std::size_t blocks);
  int gate();

  std::unique_ptr<media::Clock> pace_;
  RecordingHealth* const health_;
  DiskGate gate_;
  std::mutex boundsMutex_;
  RecordingBounds bounds_;
  std::mutex tracksMutex_;
  std::vector<std::shared_ptr<RecordingTrack>> tracks_;
  std::mutex poolMutex_;
  std::vector<std::unique_ptr<RecordingTrack::Block>> pool_;
  std::atomic<std::uint64_t> tracksAdded_{0};
  std::atomic<std::size_t> held_bytes_{0};
  std::atomic<int> losingTracks_{0};  // tracks with a span being lost now
  std::atomic<int> failingTracks_{0};
  // Under diskMutex_.
  std::uint64_t diskPass_ = 0;
  bool wroteThisPass_ = false;
  // One collecting pass at a time, one disk pass at a time: each queue and backlog has a
  // single reader.
  std::mutex collectMutex_;
  std::mutex diskMutex_;
  // The disk thread's wake-ups: one asked for by each collecting pass.
  std::mutex passMutex_;
  std::condition_variable passChanged_;
  std::uint64_t passesAsked_ = 0;
  std::uint64_t passesDone_ = 0;
  bool stopping_ = false;
  std::thread collector_;
  std::thread disk_;
};

}  // namespace board::audioio
