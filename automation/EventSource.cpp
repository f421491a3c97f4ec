// SPDX-License-Identifier: BSD-3-Clause
#include "EventSource.h"

namespace automation {

EventSource::EventSource(IHostThread& host) : host_(host), target_(std::make_shared<Target>()) {}

EventSource::~EventSource() { target_->sink = nullptr; }

void EventSource::advise(IEventSink* sink) { target_->sink = sink; }

void EventSource::fire(DispId eventId, std::vector<Variant> args) {
  // A weak reference: tasks still queued when the object dies are dropped, not run on freed memory.
  std::weak_ptr<Target> weak = target_;
  host_.post([weak, eventId, args = std::move(args)] {
    if (auto target = weak.lock(); target && target->sink) target->sink->onEvent(eventId, args);
  });
}

}  // namespace automation
