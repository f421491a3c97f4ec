// SPDX-License-Identifier: BSD-3-Clause
// The board as an automation object: its dispatch table over the driver, and its events.
#pragma once

#include <memory>

#include "automation/ClassRegistry.h"
#include "automation/DispatchTable.h"
#include "automation/EventSource.h"
#include "driver/Board.h"

namespace board::driver {

class KantorixControl final : public automation::IDispatch, private BoardEvents {
 public:
  explicit KantorixControl(automation::IHostThread& host);
  ~KantorixControl() override;

  automation::Variant invoke(automation::DispId id, automation::InvokeKind kind,
                             std::span<const automation::Variant> args) override;
  void advise(automation::IEventSink* sink) override;
  void loadState(std::span<const std::byte> state) override;

  Board& board() { return board_; }

 private:
  void ringDetected(int port) override;
  void digitDetected(int port, int digit) override;
  automation::DispatchTable makeTable();

  automation::IHostThread& host_;
  automation::EventSource events_;
  Board board_;
  automation::DispatchTable table_;
};

// Makes the class creatable by its class id.
void registerKantorix(automation::ClassRegistry& registry);

}  // namespace board::driver
