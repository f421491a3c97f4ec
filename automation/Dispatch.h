// SPDX-License-Identifier: BSD-3-Clause
// Late-bound calls by dispatch id, and events back by event id.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "Variant.h"

namespace automation {

using DispId = std::int32_t;

enum class InvokeKind { Method, PropertyGet, PropertyPut };

// The receiver of an object's events; always called on the host's thread.
class IEventSink {
 public:
  virtual ~IEventSink() = default;
  virtual void onEvent(DispId eventId, std::span<const Variant> args) = 0;
};

class IDispatch {
 public:
  virtual ~IDispatch() = default;
  // Positional arguments in dispatch order. A failed call throws AutomationError.
  virtual Variant invoke(DispId id, InvokeKind kind, std::span<const Variant> args) = 0;
  // One sink at a time; nullptr stops delivery. Called on the host's thread.
  virtual void advise(IEventSink* sink) = 0;
  // The saved state the hosting window keeps for the object, handed over before the first call.
  virtual void loadState(std::span<const std::byte> state) = 0;
};

}  // namespace automation
