// SPDX-License-Identifier: BSD-3-Clause
#include "sip/media/RtpReceiver.h"

#include <netinet/in.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "system/SystemErrors.h"

namespace board::sip {

namespace {

constexpr int kBufferGroup = 0;
constexpr std::uint64_t kNotAWatch = 0;  // completions of our own cancels
constexpr unsigned kSubmissions = 256;

// Cheapest first. Deferred (Linux 6.1), the receives run only when the SIP thread asks for what
// completed, all in the system calls that reap them; cooperative (5.19), they wait for the
// thread's next entry into the kernel instead of interrupting it.
constexpr unsigned kModes[] = {
    IORING_SETUP_SINGLE_ISSUER | IORING_SETUP_DEFER_TASKRUN,
    IORING_SETUP_COOP_TASKRUN | IORING_SETUP_TASKRUN_FLAG,
};

thread_local RtpReceiver* current = nullptr;

std::uint64_t watchOf(std::uint32_t index, std::uint32_t generation) {
  return (static_cast<std::uint64_t>(generation) << 32) | (index + 1U);
}

std::string reason(const char* what, int err) { return std::string(what) + ": " + system::systemErrorText(err); }

// What an ICMP error sets on a connected UDP socket: the next read reports it and clears it.
bool reportedOnce(int err) {
  constexpr int kReported[] = {ECONNREFUSED, EHOSTUNREACH, ENETUNREACH, EHOSTDOWN, ENETDOWN, EMSGSIZE, EPROTO};
  for (int e : kReported)
    if (e == err) return true;
  return false;
}

}  // namespace

RtpReceiver* RtpReceiver::onThisThread() { return current; }
void RtpReceiver::setOnThisThread(RtpReceiver* receiver) { current = receiver; }

std::unique_ptr<RtpReceiver> RtpReceiver::open(std::string& why) {
  for (unsigned flags : kModes) {
    std::unique_ptr<RtpReceiver> receiver(new RtpReceiver);
    if (receiver->setUp(flags, why) && receiver->probe(why)) return receiver;
  }
  return nullptr;
}

bool RtpReceiver::setUp(unsigned flags, std::string& why) {
  struct io_uring_params params {};
  params.flags = IORING_SETUP_CQSIZE | flags;
  params.cq_entries = kCompletions;
  const int err = io_uring_queue_init_params(kSubmissions, &ring_, &params);
  if (err < 0) {
    why = reason("o io_uring não abriu", -err);
    return false;
  }
  ringUp_ = true;
  const std::size_t ringBytes = kBuffers * sizeof(struct io_uring_buf);
  void* ringMemory = ::mmap(nullptr, ringBytes, PROT_READ | PROT_WRITE, MAP_ANONYMOUS | MAP_PRIVATE, -1, 0);
  if (ringMemory == MAP_FAILED) {
    why = reason("o anel de buffers não pôde ser alocado", errno);
    return false;
  }
  buffers_ = static_cast<struct io_uring_buf_ring*>(ringMemory);
  io_uring_buf_ring_init(buffers_);
  struct io_uring_buf_reg registration {};
  registration.ring_addr = reinterpret_cast<std::uint64_t>(ringMemory);
  registration.ring_entries = kBuffers;
  registration.bgid = kBufferGroup;
  const int registered = io_uring_register_buf_ring(&ring_, &registration, 0);
  if (registered < 0) {  // before Linux 5.19
    why = reason("o io_uring não aceitou um anel de buffers", -registered);
    return false;
  }
  memory_.resize(std::size_t{kBuffers} * kBuffer_bytes);
  for (unsigned i = 0; i < kBuffers; ++i)
    io_uring_buf_ring_add(buffers_, memory_.data() + std::size_t{i} * kBuffer_bytes, kBuffer_bytes,
                          static_cast<unsigned short>(i), io_uring_buf_ring_mask(kBuffers), static_cast<int>(i));
  io_uring_buf_ring_advance(buffers_, kBuffers);
  layout_.msg_namelen = sizeof(struct sockaddr_in6);
  return true;
}

// Multishot receives with a source address came with Linux 6.0; before, the first one fails.
// A datagram to ourselves shows whether this kernel hands it over.
bool RtpReceiver::probe(std::string& why) {
  const int socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  struct sockaddr_in self {};
  self.sin_family = AF_INET;
  self.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof self;
  if (socket < 0 || ::bind(socket, reinterpret_cast<struct sockaddr*>(&self), sizeof self) != 0 ||
      ::getsockname(socket, reinterpret_cast<struct sockaddr*>(&self), &length) != 0) {
    why = reason("o teste do io_uring não abriu um socket", errno);
    if (socket >= 0) ::close(socket);
    return false;
  }
  bool works = false;
  int result = 0;
  const Watch probing = watch(
      socket, [](const struct sa&, struct mbuf&, void*) {}, nullptr);
  const std::uint8_t ping = 0;
  // Reaped the way the loop will reap: asked for, with no wake-up awaited.
  if (probing && ::sendto(socket, &ping, 1, 0, reinterpret_cast<struct sockaddr*>(&self), sizeof self) == 1 &&
      io_uring_get_events(&ring_) >= 0) {
    struct io_uring_cqe* completion = nullptr;
    if (io_uring_peek_cqe(&ring_, &completion) == 0) {
      result = completion->res;
      works = completion->res > 0 && (completion->flags & IORING_CQE_F_MORE) != 0;
      take(*completion);
      io_uring_cqe_seen(&ring_, completion);
      giveBuffersBack();
    }
  }
  forget(probing);
  io_uring_submit(&ring_);
  ::close(socket);
  if (!works) why = result < 0 ? reason("o io_uring não recebe em lote aqui", -result) : "o io_uring não respondeu";
  return works;
}

RtpReceiver::~RtpReceiver() {
  tmr_cancel(&tick_);
  // Closing the ring ends every receive still armed.
  if (ringUp_) io_uring_queue_exit(&ring_);
  if (buffers_) ::munmap(buffers_, kBuffers * sizeof(struct io_uring_buf));
}

RtpReceiver::Watch RtpReceiver::watch(int socket, Handler handler, void* arg) {
  std::uint32_t index;
  if (!freeSlots_.empty()) {
    index = freeSlots_.back();
    freeSlots_.pop_back();
  } else {
    index = static_cast<std::uint32_t>(slots_.size());
    slots_.emplace_back();
  }
  Slot& slot = slots_[index];
  slot.socket = socket;
  slot.handler = handler;
  slot.arg = arg;
  if (!arm(index) || io_uring_submit(&ring_) < 0) {
    slot.socket = -1;
    ++slot.generation;
    freeSlots_.push_back(index);
    return 0;
  }
  mustSubmit_ = false;
  if (watching_++ == 0) tmr_start(&tick_, kReap_ms, onTick, this);
  return watchOf(index, slot.generation);
}

void RtpReceiver::forget(Watch watch) {
  if (watch == 0) return;
  const std::uint32_t index = static_cast<std::uint32_t>(watch & 0xffffffffU) - 1U;
  if (index >= slots_.size()) return;
  Slot& slot = slots_[index];
  if (watchOf(index, slot.generation) != watch) return;
  // Completions still on their way carry the old generation and are only given their buffers back.
  if (struct io_uring_sqe* cancel = io_uring_get_sqe(&ring_)) {
    io_uring_prep_cancel64(cancel, watch, 0);
    io_uring_sqe_set_data64(cancel, kNotAWatch);
    mustSubmit_ = true;
  }
  slot = Slot{-1, nullptr, nullptr, slot.generation + 1};
  freeSlots_.push_back(index);
  // The tick runs once more after the last watch: until the cancel's completion is reaped, the
  // kernel holds the socket open, and the call's port with it.
  --watching_;
  cancelled_ = true;
  // A watch ends when its call does: the cancel goes with the next batch, or now.
  if (io_uring_submit(&ring_) >= 0) mustSubmit_ = false;
}

bool RtpReceiver::arm(std::uint32_t index) {
  struct io_uring_sqe* receive = io_uring_get_sqe(&ring_);
  if (!receive) {
    (void)io_uring_submit(&ring_);
    receive = io_uring_get_sqe(&ring_);
  }
  if (!receive) return false;
  io_uring_prep_recvmsg_multishot(receive, slots_[index].socket, &layout_, 0);
  receive->flags |= IOSQE_BUFFER_SELECT;
  receive->buf_group = kBufferGroup;
  io_uring_sqe_set_data64(receive, watchOf(index, slots_[index].generation));
  mustSubmit_ = true;
  return true;
}

void RtpReceiver::giveBuffersBack() {
  io_uring_buf_ring_advance(buffers_, static_cast<int>(returned_));
  returned_ = 0;
}

void RtpReceiver::onTick(void* arg) {
  auto* self = static_cast<RtpReceiver*>(arg);
  self->cancelled_ = false;
  self->reap();
  if (self->watching_ > 0 || self->cancelled_) tmr_start(&self->tick_, kReap_ms, onTick, self);
}

void RtpReceiver::reap() {
  ++wakeUps_;
  // Each pass: what waits to be submitted goes, the receives due run (the kernel may run only so
  // many at a time), and what they filled is handed over, the buffers going back in one go; a
  // handler may end calls, whose cancels join the submissions.
  for (;;) {
    if (io_uring_submit_and_get_events(&ring_) >= 0) mustSubmit_ = false;
    unsigned head;
    unsigned seen = 0;
    struct io_uring_cqe* completion;
    io_uring_for_each_cqe(&ring_, head, completion) {
      take(*completion);
      ++seen;
    }
    if (seen == 0) break;
    io_uring_cq_advance(&ring_, seen);
    giveBuffersBack();
  }
  if (mustSubmit_ && io_uring_submit(&ring_) >= 0) mustSubmit_ = false;
}

void RtpReceiver::take(const struct io_uring_cqe& completion) {
  const std::uint64_t watch = completion.user_data;
  const bool more = (completion.flags & IORING_CQE_F_MORE) != 0;
  std::uint8_t* buffer = nullptr;
  unsigned short id = 0;
  if (completion.flags & IORING_CQE_F_BUFFER) {
    id = static_cast<unsigned short>(completion.flags >> IORING_CQE_BUFFER_SHIFT);
    buffer = memory_.data() + std::size_t{id} * kBuffer_bytes;
  }
  const std::uint32_t index = static_cast<std::uint32_t>(watch & 0xffffffffU) - 1U;
  const bool live = watch != kNotAWatch && index < slots_.size() && watchOf(index, slots_[index].generation) == watch;
  if (live && buffer && completion.res > 0) {
    struct msghdr layout = layout_;
    struct io_uring_recvmsg_out* out = io_uring_recvmsg_validate(buffer, completion.res, &layout);
    if (out && (out->flags & MSG_TRUNC) == 0 && out->namelen <= sizeof(struct sockaddr_in6)) {
      struct sa source;
      sa_init(&source, AF_UNSPEC);
      std::memcpy(&source.u, io_uring_recvmsg_name(out), out->namelen);
      source.len = out->namelen;
      struct mbuf packet {};
      packet.buf = static_cast<std::uint8_t*>(io_uring_recvmsg_payload(out, &layout));
      packet.end = io_uring_recvmsg_payload_length(out, completion.res, &layout);
      packet.size = packet.end;
      ++packets_;
      const Slot& slot = slots_[index];
      slot.handler(source, packet, slot.arg);
    }
  }
  if (buffer)
    io_uring_buf_ring_add(buffers_, buffer, kBuffer_bytes, id, io_uring_buf_ring_mask(kBuffers),
                          static_cast<int>(returned_++));
  // Out of buffers, the kernel ending a receive that went well, or an ICMP report a connected
  // socket takes once: armed again while the watch lasts. Another error would come straight back
  // each time (a socket gone bad), and the pass would never end: that socket is read no more,
  // and its call hears nothing from then on.
  const bool stillLive =
      watch != kNotAWatch && index < slots_.size() && watchOf(index, slots_[index].generation) == watch;
  if (!more && stillLive && (completion.res >= 0 || completion.res == -ENOBUFS || reportedOnce(-completion.res)))
    (void)arm(index);
}

}  // namespace board::sip
