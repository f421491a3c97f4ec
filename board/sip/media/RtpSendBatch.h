// SPDX-License-Identifier: BSD-3-Clause
// The RTP packets a media thread's calls send in one tick, handed to the kernel in one system
// call at the tick's end (io_uring: one SEND each on a connected socket, one SENDMSG with its
// address otherwise, submitted together) instead of one sendto each. Each media thread has its own ring, made at its
// first packet. A full socket drops the packet (MSG_DONTWAIT) as sendto would: the media thread never waits for the
// network.
//
// Why no packet outlives what it refers to: a packet is built in a slot the batch owns (no copy
// of it is made), so it never points into a call; its socket is looked up when the tick's submit
// issues it, and the port holds the call (and so the socket) until the tick is over, since a
// detach is applied only at a tick's start. Submitted, a UDP send with MSG_DONTWAIT completes within the
// submit itself (sent, or failed with EAGAIN: the kernel gives up at once rather than wait for
// room); a slot is still taken back only when its completion has been seen.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "media/FrameWork.h"
#include "sip/Libre.h"
#include "sip/settings/SipSettings.h"

namespace board::sip {

class RtpSendBatch final : public media::FrameWork {
 public:
  // Packets sent, sends the kernel refused, and packets dropped with no slot or entry for them,
  // over every media thread of the process.
  struct Counts {
    std::uint64_t sent = 0;
    std::uint64_t failed = 0;
    std::uint64_t dropped = 0;
    std::uint64_t registered = 0;  // sockets taken into a ring's table
  };

  // Any thread; batches made from now on, and those made before, follow it from the next packet.
  static void choose(RtpIo how);
  // Whether this system gives a process a ring; why not (a container may forbid it).
  static bool ringsAvailable(std::string& why);
  static Counts counts();

  // The engine's factory: a batch for each media thread, which hands it to the calls it serves
  // (SipCallAudio::servedBy). Its ring is made at the first packet.
  static std::unique_ptr<media::FrameWork> make();
  // Media thread: ready to take this tick's packets, its ring made at the first call; false where
  // packets go one sendto each (sendto chosen, or no ring to be had).
  bool ready();

  static constexpr std::size_t kSlot_bytes = 384;  // an RTP header, 40 ms of G.711 and an SRTP tag fit
  static constexpr int kFiles = 2048;              // sockets a ring's table holds: a board's most ports

  // A ring's table of registered sockets: one sent on through it skips the kernel's descriptor
  // lookup at each submission. Registrations are the media thread's; one given back (from any
  // thread: a call ends wherever its last reference goes) is taken out at the thread's next tick
  // end, the kernel keeping the socket open till then. Outlives its ring for whoever still holds it.
  class Files {
   public:
    void giveBack(int index);  // any thread

   private:
    friend class RtpSendBatch;
    std::array<std::atomic<std::uint64_t>, kFiles / 64> givenBack_{};
    std::atomic<bool> anyGivenBack_{false};
  };
  struct Registration {
    std::shared_ptr<Files> files;
    int index = -1;  // none: sent on by its descriptor
  };

  // Media thread: where the next packet is built, kSlot_bytes long; empty when no slot is to be
  // had (the packet is dropped). It stays the next one's until send() takes it.
  std::span<std::uint8_t> room();
  // Media thread: `socket` in this ring's table; index -1 when it cannot be (the table is full,
  // or this kernel keeps none).
  Registration registerSocket(int socket);
  const Files* files() const { return files_.get(); }
  // Media thread: the first `length` bytes of room() go at the tick's end on `socket` (or the
  // socket registered at `registered`, when not -1), to `to`, or where the socket is connected
  // when `to` is null. False when it cannot be queued: the packet is dropped.
  bool send(int socket, int registered, const struct sa* to, std::size_t length);

  ~RtpSendBatch() override;
  // Media thread: the group's packets to the kernel in one submit.
  void atGroupEnd() override;
  RtpSendBatch(const RtpSendBatch&) = delete;
  RtpSendBatch& operator=(const RtpSendBatch&) = delete;

 private:
  struct Ring;
  struct Slot;
  RtpSendBatch() = default;
  bool makeRing();
  void submit();
  void reap();
  void takeBackFiles();

  Ring* ring_ = nullptr;
  bool tried_ = false;            // the ring was asked for once
  Slot* open_ = nullptr;          // room()'s, not yet sent
  std::shared_ptr<Files> files_;  // null: no table
  std::vector<int> freeFiles_;
  bool givenUp_ = false;
};

}  // namespace board::sip
