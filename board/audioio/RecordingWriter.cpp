// SPDX-License-Identifier: BSD-3-Clause
#include "audioio/RecordingWriter.h"

#include <pthread.h>
#include <sys/mman.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <type_traits>
#include <utility>

#include "media/RealClock.h"
#include "system/SystemErrors.h"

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

RecordingTrack::RecordingTrack(CallRecorder recorder, int port, RecordingHealth* health, RecordingWriter& writer)
    : recorder_(std::move(recorder)), path_(recorder_.path()), port_(port), health_(health), writer_(writer) {
  static_assert(sizeof(Frame) == kFrame_samples * CallRecorder::kFrame_bytes,
                "frames lie back to back, as in the file");
  // Pages of their own, which the system lends only once written: a reserve never used costs
  // no memory. Where none can be had the call goes without it.
  reserve_bytes_ = kReserveBlocks * sizeof(Block);
  void* pages =
      ::mmap(nullptr, reserve_bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  reserve_ = pages == MAP_FAILED ? nullptr : static_cast<Block*>(pages);
  for (auto& free : reserveFree_) free.store(reserve_ != nullptr, std::memory_order_relaxed);
  // Zero-filled pages are blocks as made: none is built in place, nor needs destroying.
  static_assert(std::is_trivially_destructible_v<Block>);
  writeFrom_frames_ = kWriteFrom_frames - kWriteFrom_frames * (writer_.tracksAdded_.fetch_add(1) % 8) / 8;
  supply();
}

RecordingTrack::~RecordingTrack() {
  // Nothing feeds or reads the track now: the pool's blocks it still holds go with it.
  const auto drop = [this](Block* block) {
    if (block != nullptr && !inReserve(block)) delete block;
  };
  for (std::uint64_t n = producer_.sparesTaken.load(); n < consumer_.sparesGiven.load(); ++n)
    drop(spares_[n % kSpareBlocks]);
  for (std::uint64_t n = blocksCollected_; n < producer_.published.load(); ++n) drop(full_[n % kFullSlots]);
  drop(producer_.block.load());
  for (auto& piece : backlog_) drop(piece.audio);
  if (reserve_ != nullptr) ::munmap(reserve_, reserve_bytes_);
}

bool RecordingTrack::inReserve(const Block* block) const {
  return reserve_ != nullptr && block >= reserve_ && block < reserve_ + kReserveBlocks;
}

RecordingTrack::Block* RecordingTrack::nextBlock() {
  const std::uint64_t taken = producer_.sparesTaken.load(std::memory_order_relaxed);
  if (taken == producer_.sparesSeen) producer_.sparesSeen = consumer_.sparesGiven.load(std::memory_order_acquire);
  if (taken < producer_.sparesSeen) {
    Block* block = spares_[taken % kSpareBlocks];
    producer_.sparesTaken.store(taken + 1, std::memory_order_release);
    return block;
  }
  // The reserve in order, each block once it is back from the disk.
  const std::size_t at = producer_.reserveNext % kReserveBlocks;
  if (!reserveFree_[at].load(std::memory_order_acquire)) return nullptr;
  reserveFree_[at].store(false, std::memory_order_relaxed);
  ++producer_.reserveNext;
  return reserve_ + at;
}

void RecordingTrack::release(Block* block) {
  if (inReserve(block))
    reserveFree_[static_cast<std::size_t>(block - reserve_)].store(true, std::memory_order_release);
  else
    writer_.giveBack(std::span(&block, 1));
}

bool RecordingTrack::pushHeard(std::span<const Sample> heard) {
  Block* block = producer_.block.load(std::memory_order_relaxed);
  if (block == nullptr) {
    block = nextBlock();
    if (block == nullptr) {
      // Room for the whole frame or nothing queued, so that no frame is ever cut short.
      producer_.taken = nullptr;
      ++producer_.lostSinceBlock;
      producer_.lost.store(producer_.lost.load(std::memory_order_relaxed) + 1, std::memory_order_release);
      return false;
    }
    block->lostBefore_frames = std::exchange(producer_.lostSinceBlock, 0);
    producer_.inBlock_frames = 0;
    producer_.block.store(block, std::memory_order_release);
  }
  Frame& frame = block->frames[producer_.inBlock_frames];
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
  if (++producer_.inBlock_frames < kBlock_frames) return;
  // A whole block: the collector's.
  const std::uint64_t published = producer_.published.load(std::memory_order_relaxed);
  full_[published % kFullSlots] = producer_.block.load(std::memory_order_relaxed);
  producer_.block.store(nullptr, std::memory_order_relaxed);
  producer_.published.store(published + 1, std::memory_order_release);
}

std::string RecordingTrack::error() const {
  std::lock_guard lock(errorMutex_);
  return error_;
}

void RecordingTrack::setError(std::string text) {
  std::lock_guard lock(errorMutex_);
  if (error_.empty()) error_ = std::move(text);
}

void RecordingTrack::lose(std::uint64_t frames) {
  if (frames == 0) return;
  if (gap_frames_ == 0) {
    gapFrom_frames_ = callFrames_;
    ++writer_.losingTracks_;
  }
  gap_frames_ += frames;
  callFrames_ += frames;
}

// Called with the backlog's lock held: silence takes the lost span's place in the file, and the
// span is told once the lock is let go.
void RecordingTrack::closeGap() {
  if (gap_frames_ == 0) return;
  closedGaps_.push_back({gapFrom_frames_, gap_frames_});
  backlog_.push_back(Piece{nullptr, 0, gap_frames_});
  ++backlogGaps_;
  gap_frames_ = 0;
  --writer_.losingTracks_;
}

void RecordingTrack::supply() {
  const std::uint64_t given = consumer_.sparesGiven.load(std::memory_order_relaxed);
  const std::uint64_t taken = producer_.sparesTaken.load(std::memory_order_acquire);
  const auto wanted = static_cast<std::size_t>(kSpareBlocks - (given - taken));
  if (wanted == 0) return;
  std::array<Block*, kSpareBlocks> blocks{};
  writer_.takeBlocks(std::span(blocks).first(wanted));
  for (std::size_t i = 0; i < wanted; ++i) spares_[(given + i) % kSpareBlocks] = blocks[i];
  consumer_.sparesGiven.store(given + wanted, std::memory_order_release);
}

// Called with the backlog's lock held.
void RecordingTrack::take(Block* block, std::size_t frames, const RecordingBounds& bounds, bool afterLosses) {
  // The block's own line is looked at only when the media thread lost frames: it is far from
  // this processor's cache, and a call moves many blocks a second.
  if (afterLosses) {
    lose(block->lostBefore_frames);
    lostSeen_ += block->lostBefore_frames;
  }
  const bool room =
      held_frames_.load(std::memory_order_relaxed) + frames <= bounds.perCall_frames + kGathering_frames &&
      frames > 0 && writer_.holdBlock(bounds);
  if (!room) {
    lose(frames);
    release(block);
    return;
  }
  closeGap();
  backlog_.push_back(Piece{block, frames, 0});
  held_frames_.fetch_add(frames, std::memory_order_relaxed);
  backlogAudio_frames_ += frames;
  callFrames_ += frames;
}

bool RecordingTrack::collect(const RecordingBounds& bounds) {
  if (collected_) return true;
  // Finished first, then the blocks, then what was filled and lost: audio queued before the
  // call ended is then surely counted, and what a block holds is surely filled.
  const bool finished = finished_.load();
  const std::uint64_t published = producer_.published.load(std::memory_order_acquire);
  const std::uint64_t filled = producer_.filled.load(std::memory_order_acquire);
  const std::uint64_t lost = producer_.lost.load(std::memory_order_acquire);
  {
    std::lock_guard lock(backlogMutex_);
    for (; blocksCollected_ < published; ++blocksCollected_)
      take(full_[blocksCollected_ % kFullSlots], kBlock_frames, bounds, lost != lostSeen_);
    if (finished) {
      // The media thread is done: the block it was filling, and what it lost after it.
      if (Block* block = producer_.block.exchange(nullptr); block != nullptr)
        take(block, static_cast<std::size_t>(filled - published * kBlock_frames), bounds, lost != lostSeen_);
      lose(lost - lostSeen_);
      lostSeen_ = lost;
      closeGap();
      // The spares it never took go back, so that a port keeps no audio memory after its call.
      const std::uint64_t taken = producer_.sparesTaken.load(std::memory_order_acquire);
      for (std::uint64_t n = taken; n < consumer_.sparesGiven.load(std::memory_order_relaxed); ++n)
        writer_.giveBack(std::span(&spares_[n % kSpareBlocks], 1));
      consumer_.sparesGiven.store(taken, std::memory_order_relaxed);
      collected_ = true;
      complete_.store(true);
    }
  }
  if (!finished) supply();
  callTime_frames_.store(callFrames_, std::memory_order_relaxed);
  for (const auto& span : closedGaps_) {
    setError("o disco não acompanhou a chamada; parte dela não foi gravada e ficou como silêncio");
    if (health_) health_->lost(port_, span.from_frames, span.frames);
  }
  closedGaps_.clear();
  return collected_;
}

namespace {

// Silence for a lost span, written from one page of zeros.
constexpr std::size_t kZeros_bytes = 16 * 1024;
const std::array<std::byte, kZeros_bytes> kZeros{};

}  // namespace

bool RecordingTrack::writePieces(std::deque<Piece>& pieces) {
  if (const int error = writer_.gate()) {
    // What the disk would have said.
    gateError_ = "não foi possível gravar em " + path_.string() + ": " + system::systemErrorText(error);
    return false;
  }
  gateError_.clear();
  std::vector<std::span<const std::byte>> spans;
  for (const auto& piece : pieces) {
    if (piece.audio) {
      spans.push_back(std::as_bytes(std::span(piece.audio->frames).first(piece.audio_frames)));
      continue;
    }
    for (std::uint64_t left = piece.silence_frames * sizeof(Frame); left > 0;) {
      const auto part = static_cast<std::size_t>(std::min<std::uint64_t>(left, kZeros_bytes));
      spans.push_back(std::span(kZeros).first(part));
      left -= part;
    }
  }
  return recorder_.write(spans);
}

bool RecordingTrack::write(bool whatever) {
  const bool complete = complete_.load();
  std::deque<Piece> pieces;
  {
    std::lock_guard lock(backlogMutex_);
    const bool enough = whatever || complete || backlogGaps_ > 0 || backlogAudio_frames_ >= writeFrom_frames_;
    // A disk that failed is tried again at its pace, not at every pass.
    const bool due =
        !failing_ || whatever || complete || writer_.diskPass_ - failedAtPass_ >= RecordingWriter::kRetryPasses;
    if (!enough || !due) return false;
    pieces.swap(backlog_);
    backlogAudio_frames_ = 0;
    backlogGaps_ = 0;
  }
  std::uint64_t audio_frames = 0;
  std::uint64_t piece_frames = 0;
  for (const auto& piece : pieces) {
    audio_frames += piece.audio_frames;
    piece_frames += piece.audio ? piece.audio_frames : piece.silence_frames;
  }
  // The pool's blocks back in one go.
  const auto letGoOfPieces = [&] {
    std::vector<Block*> toPool;
    std::size_t blocks = 0;
    for (auto& piece : pieces) {
      if (piece.audio == nullptr) continue;
      ++blocks;
      if (inReserve(piece.audio))
        release(piece.audio);
      else
        toPool.push_back(piece.audio);
      piece.audio = nullptr;
    }
    writer_.giveBack(toPool);
    writer_.unholdBlocks(blocks);
    held_frames_.fetch_sub(audio_frames, std::memory_order_relaxed);
  };
  if (!pieces.empty()) {
    if (recorder_.isOpen() && writePieces(pieces)) {
      if (failing_) {
        failing_ = false;
        --writer_.failingTracks_;
        if (health_) health_->resumed(port_, callTime_frames_.load(std::memory_order_relaxed));
      }
      fileFrames_ += piece_frames;
      writeFrom_frames_ = kWriteFrom_frames;
      writer_.wroteThisPass_ = true;
      letGoOfPieces();
    } else {
      const std::string reason = gateError_.empty() ? recorder_.lastError() : gateError_;
      setError(reason);
      if (!failing_) {
        failing_ = true;
        ++writer_.failingTracks_;
        if (health_) health_->writeFailed(port_, fileFrames_, reason);
      }
      failedAtPass_ = writer_.diskPass_;
      // A call that has ended is tried a few times more, then lets what is left go.
      const bool letGo = !recorder_.isOpen() || (complete && (whatever || ++triesAfterEnd_ >= kTriesAfterEnd));
      if (!letGo) {
        std::lock_guard lock(backlogMutex_);
        for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) {
          backlogGaps_ += it->audio == nullptr ? 1 : 0;
          backlog_.push_front(std::move(*it));
        }
        backlogAudio_frames_ += audio_frames;
        return false;
      }
      if (health_) health_->lost(port_, fileFrames_, piece_frames);
      letGoOfPieces();
    }
  }
  // Once the call has ended, the collector adds nothing more: all of it is written or let go.
  if (!complete) return false;
  if (failing_) --writer_.failingTracks_;
  failing_ = false;
  std::error_code ignored;
  if (recorder_.isOpen() && !recorder_.close()) setError(recorder_.lastError());
  // Every block is back: the reserve's pages, those a late collector made the system lend, go.
  if (reserve_ != nullptr) ::munmap(std::exchange(reserve_, nullptr), reserve_bytes_);
  if (discarded_.load()) std::filesystem::remove(path_, ignored);
  return true;
}

RecordingWriter::RecordingWriter(std::unique_ptr<media::Clock> pace, RecordingHealth* health, DiskGate gate)
    : pace_(pace ? std::move(pace) : std::make_unique<media::RealClock>(std::chrono::milliseconds(kWritePeriod_ms))),
      health_(health),
      gate_(std::move(gate)) {
  pace_->start();
  disk_ = std::thread([this] { diskLoop(); });
  collector_ = std::thread([this] { collectLoop(); });
}

RecordingWriter::~RecordingWriter() {
  pace_->stop();
  collector_.join();
  {
    std::lock_guard lock(passMutex_);
    stopping_ = true;
  }
  passChanged_.notify_all();
  disk_.join();
  for (auto& track : tracks()) track->finish();
  flush();
}

void RecordingWriter::setBounds(RecordingBounds bounds) {
  std::lock_guard lock(boundsMutex_);
  bounds_ = bounds;
}

std::shared_ptr<RecordingTrack> RecordingWriter::add(CallRecorder recorder, int port) {
  auto track = std::make_shared<RecordingTrack>(std::move(recorder), port, health_, *this);
  std::lock_guard lock(tracksMutex_);
  tracks_.push_back(track);
  return track;
}

std::vector<std::shared_ptr<RecordingTrack>> RecordingWriter::tracks() {
  std::lock_guard lock(tracksMutex_);
  return tracks_;
}

void RecordingWriter::takeBlocks(std::span<RecordingTrack::Block*> blocks) {
  std::size_t from = 0;
  {
    std::lock_guard lock(poolMutex_);
    for (; from < blocks.size() && !pool_.empty(); ++from) {
      blocks[from] = pool_.back().release();
      pool_.pop_back();
    }
  }
  for (; from < blocks.size(); ++from) blocks[from] = new RecordingTrack::Block;
}

void RecordingWriter::giveBack(std::span<RecordingTrack::Block* const> blocks) {
  if (blocks.empty()) return;
  std::lock_guard lock(poolMutex_);
  for (RecordingTrack::Block* block : blocks) pool_.emplace_back(block);
}

bool RecordingWriter::holdBlock(const RecordingBounds& bounds) {
  constexpr std::size_t kBlock_bytes = sizeof(RecordingTrack::Block);
  if (held_bytes_.load(std::memory_order_relaxed) + kBlock_bytes > bounds.total_bytes) return false;
  held_bytes_.fetch_add(kBlock_bytes, std::memory_order_relaxed);
  return true;
}

void RecordingWriter::unholdBlocks(std::size_t blocks) {
  held_bytes_.fetch_sub(blocks * sizeof(RecordingTrack::Block), std::memory_order_relaxed);
}

int RecordingWriter::gate() { return gate_ ? gate_() : 0; }

void RecordingWriter::collectAll() {
  std::lock_guard pass(collectMutex_);
  RecordingBounds bounds;
  {
    std::lock_guard lock(boundsMutex_);
    bounds = bounds_;
  }
  for (auto& track : tracks()) track->collect(bounds);
}

void RecordingWriter::writeAll(bool whatever) {
  std::lock_guard pass(diskMutex_);
  ++diskPass_;
  wroteThisPass_ = false;
  const auto all = tracks();
  std::vector<RecordingTrack*> closed;
  for (auto& track : all)
    if (track->write(whatever)) closed.push_back(track.get());
  {
    std::lock_guard lock(tracksMutex_);
    std::erase_if(tracks_,
                  [&](const auto& t) { return std::find(closed.begin(), closed.end(), t.get()) != closed.end(); });
  }
  // What a stall took is given back to the system, past what the calls now running use: the
  // blocks a call's write gives back are taken again by the calls that fill theirs meanwhile.
  {
    std::lock_guard lock(poolMutex_);
    const std::size_t kept = all.size() * (RecordingTrack::kWriteFrom_frames / RecordingTrack::kBlock_frames) + 8;
    if (pool_.size() > kept) pool_.resize(kept);
  }
  if (!health_ || !wroteThisPass_) return;
  // Not in the middle of a collecting pass, which may close one call's lost span before it opens
  // another's: one stall is then one warning and one notice, however the two threads interleave.
  std::lock_guard collecting(collectMutex_);
  if (failingTracks_.load() == 0 && losingTracks_.load() == 0) health_->worked();
}

void RecordingWriter::flush() {
  collectAll();
  writeAll(true);
}

void RecordingWriter::waitForDisk() {
  std::unique_lock lock(passMutex_);
  const std::uint64_t asked = passesAsked_;
  passChanged_.wait(lock, [&] { return passesDone_ >= asked || stopping_; });
}

void RecordingWriter::collectLoop() {
  pthread_setname_np(pthread_self(), "ktx-gravacao");
  while (pace_->waitNextFrame()) {
    collectAll();
    {
      std::lock_guard lock(passMutex_);
      ++passesAsked_;
    }
    passChanged_.notify_all();
  }
}

void RecordingWriter::diskLoop() {
  pthread_setname_np(pthread_self(), "ktx-disco");
  std::unique_lock lock(passMutex_);
  for (;;) {
    passChanged_.wait(lock, [&] { return stopping_ || passesAsked_ > passesDone_; });
    if (stopping_) return;
    const std::uint64_t asked = passesAsked_;
    lock.unlock();
    writeAll(false);
    lock.lock();
    passesDone_ = asked;
    passChanged_.notify_all();
  }
}

}  // namespace board::audioio
