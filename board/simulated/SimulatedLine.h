// SPDX-License-Identifier: BSD-3-Clause
// A simulated analogue line behind one port, seen from the board as an FXO port sees its line:
// on hook (perhaps ringing), or off hook with a call session that the media engine serves.
// The host's thread and the far-end server's thread both use it; its state changes under one lock.
#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "farend/FarEndLink.h"
#include "line/EnginePort.h"
#include "line/Line.h"
#include "media/MediaEngine.h"
#include "simulated/OnHookLine.h"

namespace board::simulated {

class SimulatedLine final : public line::Line {
 public:
  // onRing runs on the media thread, once per ring burst. The engine serves the line from now on.
  SimulatedLine(int port, media::MediaEngine& engine, std::function<void()> onRing);

  int port() const { return port_; }
  const std::shared_ptr<farend::FarEndLink>& link() const { return link_; }

  line::HookState state() const override;
  std::shared_ptr<line::CallSession> session() const override;
  // Seizes the line, or answers the caller ringing on it.
  std::shared_ptr<line::CallSession> goOffHook(line::CallOutputs outputs, std::string& why) override;
  bool goOnHook() override;
  // The caller hung up: a call they made ends; a line the board seized stays as it is.
  void callerHungUp();

 private:
  void hangUpLocked();

  const int port_;
  line::EnginePort enginePort_;
  std::shared_ptr<farend::FarEndLink> link_;
  std::shared_ptr<OnHookLine> onHook_;
  mutable std::mutex mutex_;
  std::shared_ptr<line::CallSession> session_;
};

}  // namespace board::simulated
