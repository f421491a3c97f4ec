// SPDX-License-Identifier: BSD-3-Clause
// Raises an object's events from any thread and delivers them, in order, on the host's thread
// to whichever sink is advised when the task runs: a sink that went away meanwhile gets nothing.
#pragma once

#include <memory>
#include <vector>

#include "Dispatch.h"
#include "HostThread.h"

namespace automation {

class EventSource {
 public:
  explicit EventSource(IHostThread& host);
  ~EventSource();
  EventSource(const EventSource&) = delete;
  EventSource& operator=(const EventSource&) = delete;

  void advise(IEventSink* sink);                         // on the host's thread
  void fire(DispId eventId, std::vector<Variant> args);  // any thread

 private:
  struct Target {
    IEventSink* sink = nullptr;
  };
  IHostThread& host_;
  std::shared_ptr<Target> target_;  // touched only on the host's thread
};

}  // namespace automation
