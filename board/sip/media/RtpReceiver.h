// SPDX-License-Identifier: BSD-3-Clause
// Received RTP taken in batches: one io_uring per SIP thread holds a multishot receive on every
// call's RTP socket, filling buffers of one shared ring, and every quarter frame a timer of
// libre's loop reaps what came meanwhile, all calls' packets in a few system calls, with none
// per packet and no wake-up per arrival. A call's packets reach its handler with where they came
// from, on the SIP thread, in the order the socket had them; the call checks who sent them
// (symmetric RTP) and decrypts SRTP. Where io_uring cannot do this (a kernel before 6.0, a
// container that forbids it), open() says why and libre goes on reading each socket itself.
#pragma once

#include <liburing.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sip/Libre.h"

namespace board::sip {

class RtpReceiver {
 public:
  // `packet` covers the datagram as it came, with pos at its start; it may be changed in place
  // (SRTP decrypts there) and lives until the handler returns.
  using Handler = void (*)(const struct sa& source, struct mbuf& packet, void* arg);
  using Watch = std::uint64_t;  // 0: none

  static constexpr unsigned kBuffers = 1024;       // packets the kernel may hold for us between two wake-ups
  static constexpr unsigned kBuffer_bytes = 1280;  // 120 ms of G.711 over SRTP, its source, the kernel's header
  static constexpr unsigned kCompletions = 8192;
  static constexpr std::uint64_t kReap_ms = 5;  // a quarter frame: what arrived meanwhile is one batch

  // On the SIP thread, after libre's loop is set up; null with the reason when io_uring cannot
  // receive this way here.
  static std::unique_ptr<RtpReceiver> open(std::string& why);
  ~RtpReceiver();
  RtpReceiver(const RtpReceiver&) = delete;
  RtpReceiver& operator=(const RtpReceiver&) = delete;

  // The SIP thread's receiver, or null: libre reads each socket.
  static RtpReceiver* onThisThread();
  static void setOnThisThread(RtpReceiver* receiver);

  // From now on `socket`'s datagrams go to `handler`; 0 when they cannot (the caller then leaves
  // the socket to libre). The socket must stay open until forget().
  Watch watch(int socket, Handler handler, void* arg);
  // No more packets for this watch reach its handler, even from the batch being handed over.
  void forget(Watch watch);

  std::uint64_t wakeUps() const { return wakeUps_; }
  std::uint64_t packets() const { return packets_; }

 private:
  struct Slot {
    int socket = -1;
    Handler handler = nullptr;
    void* arg = nullptr;
    std::uint32_t generation = 0;
  };

  RtpReceiver() = default;
  bool setUp(unsigned flags, std::string& why);
  bool probe(std::string& why);
  bool arm(std::uint32_t index);
  void reap();
  void take(const struct io_uring_cqe& completion);
  void giveBuffersBack();  // the buffers of what was taken, to the kernel in one go
  static void onTick(void* arg);

  struct io_uring ring_ {};
  bool ringUp_ = false;
  struct tmr tick_ {};
  unsigned watching_ = 0;
  bool cancelled_ = false;  // a watch ended since the last tick: its cancel is still to be reaped
  struct io_uring_buf_ring* buffers_ = nullptr;
  std::vector<std::uint8_t> memory_;
  struct msghdr layout_ {};  // what each buffer holds besides the datagram: the source's address
  std::vector<Slot> slots_;
  std::vector<std::uint32_t> freeSlots_;
  unsigned returned_ = 0;  // buffers taken and not yet handed back
  bool mustSubmit_ = false;
  std::uint64_t wakeUps_ = 0;
  std::uint64_t packets_ = 0;
};

}  // namespace board::sip
