// SPDX-License-Identifier: BSD-3-Clause
#include "KantorixHost.h"

#include "automation/Apartment.h"
#include "automation/HostThread.h"

// Keeps the posting callback and the automation apartment that posts through it together for the
// host's lifetime.
struct KantorixHost::Entered final : automation::IHostThread {
  explicit Entered(Post p) : post_(std::move(p)), apartment(*this) {}
  void post(std::function<void()> task) override { post_(std::move(task)); }

  Post post_;
  // Declared after post_, so it is constructed once the callback exists and destroyed before it.
  automation::Apartment apartment;
};

KantorixHost::KantorixHost(Post post) : entered_(std::make_unique<Entered>(std::move(post))) {}

KantorixHost::~KantorixHost() = default;
