// SPDX-License-Identifier: BSD-3-Clause
#include "KantorixHost.h"

#include "automation/Apartment.h"
#include "automation/HostThread.h"

// Adapts the two callbacks to the host interface and keeps an apartment entered for as long as the
// KantorixHost lives.
struct KantorixHost::Entered final : automation::IHostThread {
  Entered(Post p, RunEvents r) : post_(std::move(p)), runEvents_(std::move(r)), apartment(*this) {}
  void post(std::function<void()> task) override { post_(std::move(task)); }
  bool runEventsFor(std::chrono::milliseconds slice) override {
    return runEvents_ ? runEvents_(slice) : IHostThread::runEventsFor(slice);
  }

  Post post_;
  RunEvents runEvents_;
  // Declared last, so the callbacks exist before it receives *this and outlive it on destruction.
  automation::Apartment apartment;
};

KantorixHost::KantorixHost(Post post, RunEvents runEvents)
    : entered_(std::make_unique<Entered>(std::move(post), std::move(runEvents))) {}

KantorixHost::~KantorixHost() = default;
