// SPDX-License-Identifier: BSD-3-Clause
#include "sip/media/RtpSendBatch.h"

#include <liburing.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <deque>
#include <memory>
#include <utility>
#include <vector>

namespace board::sip {

namespace {

// One tick of the most ports a board has; a thread with more submits early when it fills.
constexpr unsigned kRingEntries = 2048;
constexpr std::size_t kSlotsAtStart = 256;

// Needs no thread but the media thread's, and lets a failed entry not hold back the others.
// All in Debian 12's 6.1; an older kernel refuses them, and gets a ring without.
constexpr unsigned kRingFlags = IORING_SETUP_SUBMIT_ALL | IORING_SETUP_COOP_TASKRUN | IORING_SETUP_SINGLE_ISSUER;

std::atomic<RtpIo> gChoice{RtpIo::Uring};
std::atomic<std::uint64_t> gSent{0};
std::atomic<std::uint64_t> gFailed{0};
std::atomic<std::uint64_t> gDropped{0};
std::atomic<std::uint64_t> gRegistered{0};

int initRing(unsigned entries, struct io_uring& ring) {
  int err = io_uring_queue_init(entries, &ring, kRingFlags);
  if (err == -EINVAL) err = io_uring_queue_init(entries, &ring, 0);
  return err;
}

}  // namespace

struct RtpSendBatch::Slot {
  msghdr message{};
  iovec part{};
  sockaddr_storage destination{};
  std::array<std::uint8_t, kSlot_bytes> bytes{};
};

struct RtpSendBatch::Ring {
  struct io_uring ring {};
  bool made = false;       // a ring refused holds no descriptor of its own to close
  std::deque<Slot> slots;  // grows at the back; a slot in flight never moves
  std::vector<Slot*> free;

  Slot* take() {
    if (free.empty()) {
      // More in flight than ever before: one more slot for each that exists (rare, early on).
      const std::size_t more = std::max(slots.size(), kSlotsAtStart);
      free.reserve(slots.size() + more);
      for (std::size_t i = 0; i < more; ++i) free.push_back(&slots.emplace_back());
    }
    Slot* slot = free.back();
    free.pop_back();
    return slot;
  }

  ~Ring() {
    if (made) io_uring_queue_exit(&ring);
  }
};

void RtpSendBatch::choose(RtpIo how) { gChoice.store(how, std::memory_order_relaxed); }

bool RtpSendBatch::ringsAvailable(std::string& why) {
  struct io_uring probe {};
  if (const int err = initRing(1, probe); err < 0) {
    why = errnoText(-err);
    return false;
  }
  io_uring_queue_exit(&probe);
  return true;
}

RtpSendBatch::Counts RtpSendBatch::counts() {
  return {gSent.load(std::memory_order_relaxed), gFailed.load(std::memory_order_relaxed),
          gDropped.load(std::memory_order_relaxed), gRegistered.load(std::memory_order_relaxed)};
}

std::unique_ptr<media::FrameWork> RtpSendBatch::make() { return std::unique_ptr<RtpSendBatch>(new RtpSendBatch()); }

bool RtpSendBatch::ready() {
  if (gChoice.load(std::memory_order_relaxed) != RtpIo::Uring) return false;
  if (!tried_) {
    tried_ = true;
    if (!makeRing()) return false;
  }
  return ring_ != nullptr && !givenUp_;
}

bool RtpSendBatch::makeRing() {
  auto ring = std::make_unique<Ring>();
  if (initRing(kRingEntries, ring->ring) < 0) return false;  // the SIP thread's start said so
  ring->made = true;
  for (std::size_t i = 0; i < kSlotsAtStart; ++i) ring->free.push_back(&ring->slots.emplace_back());
  ring_ = ring.release();
  // A kernel without sparse tables (before 5.19) sends by descriptor.
  if (io_uring_register_files_sparse(&ring_->ring, kFiles) == 0) {
    files_ = std::make_shared<Files>();
    freeFiles_.reserve(kFiles);
    for (int i = kFiles - 1; i >= 0; --i) freeFiles_.push_back(i);
  }
  return true;
}

RtpSendBatch::~RtpSendBatch() {
  // Nothing left in the ring: every group's end, the last one included, submitted what it queued.
  delete ring_;
}

void RtpSendBatch::atGroupEnd() {
  if (ring_ == nullptr) return;
  submit();
  // After the submit: no entry of this tick's names a socket given back.
  takeBackFiles();
}

std::span<std::uint8_t> RtpSendBatch::room() {
  if (givenUp_) return {};
  if (!open_) open_ = ring_->take();
  return open_->bytes;
}

void RtpSendBatch::Files::giveBack(int index) {
  if (index < 0 || index >= kFiles) return;
  givenBack_[static_cast<std::size_t>(index) / 64].fetch_or(std::uint64_t{1} << (index % 64),
                                                            std::memory_order_relaxed);
  anyGivenBack_.store(true, std::memory_order_release);
}

RtpSendBatch::Registration RtpSendBatch::registerSocket(int socket) {
  // One refused is not asked again: it goes by its descriptor through this ring.
  if (!files_ || freeFiles_.empty()) return {files_, -1};
  const int index = freeFiles_.back();
  if (io_uring_register_files_update(&ring_->ring, static_cast<unsigned>(index), &socket, 1) != 1) return {files_, -1};
  freeFiles_.pop_back();
  gRegistered.fetch_add(1, std::memory_order_relaxed);
  return {files_, index};
}

void RtpSendBatch::takeBackFiles() {
  if (!files_ || !files_->anyGivenBack_.exchange(false, std::memory_order_acquire)) return;
  for (std::size_t word = 0; word < files_->givenBack_.size(); ++word) {
    for (std::uint64_t bits = files_->givenBack_[word].exchange(0, std::memory_order_relaxed); bits != 0;
         bits &= bits - 1) {
      const int index = static_cast<int>(word * 64) + __builtin_ctzll(bits);
      int none = -1;
      // Should the kernel refuse, the entry stays taken: its socket lingers until the ring goes.
      if (io_uring_register_files_update(&ring_->ring, static_cast<unsigned>(index), &none, 1) == 1)
        freeFiles_.push_back(index);
    }
  }
}

bool RtpSendBatch::send(int socket, int registered, const struct sa* to, std::size_t length) {
  if (!open_ || length > kSlot_bytes || (to && to->len > sizeof(sockaddr_storage))) {
    gDropped.fetch_add(1, std::memory_order_relaxed);
    return false;
  }
  struct io_uring_sqe* entry = io_uring_get_sqe(&ring_->ring);
  if (!entry) {
    submit();  // more ports than entries: this tick takes a second call
    entry = io_uring_get_sqe(&ring_->ring);
  }
  if (!entry || givenUp_) {
    gDropped.fetch_add(1, std::memory_order_relaxed);
    return false;
  }
  Slot* slot = std::exchange(open_, nullptr);
  const int target = registered >= 0 ? registered : socket;
  // A full socket fails the send at once instead of leaving it waiting for room.
  if (!to) {
    io_uring_prep_send(entry, target, slot->bytes.data(), length, MSG_DONTWAIT);
  } else {
    std::memcpy(&slot->destination, &to->u, to->len);
    slot->part = {slot->bytes.data(), length};
    slot->message = {};
    slot->message.msg_name = &slot->destination;
    slot->message.msg_namelen = to->len;
    slot->message.msg_iov = &slot->part;
    slot->message.msg_iovlen = 1;
    io_uring_prep_sendmsg(entry, target, &slot->message, MSG_DONTWAIT);
  }
  if (registered >= 0) entry->flags |= IOSQE_FIXED_FILE;
  io_uring_sqe_set_data(entry, slot);
  return true;
}

void RtpSendBatch::submit() {
  if (givenUp_) return;
  // An entry left for a later tick would look its socket up after the port may have let the call
  // go: should the kernel refuse them twice, the ring is given up, those entries never issued, and
  // this thread sends one sendto a packet from then on.
  for (int tries = 0; tries < 2 && io_uring_sq_ready(&ring_->ring) > 0; ++tries) (void)io_uring_submit(&ring_->ring);
  if (const unsigned left = io_uring_sq_ready(&ring_->ring)) {
    gDropped.fetch_add(left, std::memory_order_relaxed);
    givenUp_ = true;
  }
  reap();
}

void RtpSendBatch::reap() {
  std::uint64_t sent = 0, failed = 0;
  unsigned head = 0, seen = 0;
  struct io_uring_cqe* done = nullptr;
  io_uring_for_each_cqe(&ring_->ring, head, done) {
    ++seen;
    (done->res < 0 ? failed : sent) += 1;
    ring_->free.push_back(static_cast<Slot*>(io_uring_cqe_get_data(done)));
  }
  if (seen == 0) return;
  io_uring_cq_advance(&ring_->ring, seen);
  gSent.fetch_add(sent, std::memory_order_relaxed);
  if (failed) gFailed.fetch_add(failed, std::memory_order_relaxed);
}

}  // namespace board::sip
