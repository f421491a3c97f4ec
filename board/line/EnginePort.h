// SPDX-License-Identifier: BSD-3-Clause
// One port's place in the media engine, as every line kind uses it: what the engine serves while
// the line waits (its ring detection, a ringing call's rings), and the call's session once the
// call is up.
#pragma once

#include <memory>

#include "line/CallSession.h"
#include "line/LineAudio.h"
#include "media/MediaEngine.h"

namespace board::line {

class EnginePort {
 public:
  // Port n is the engine's port n - 1; the engine outlives this.
  EnginePort(media::MediaEngine& engine, int port) : engine_(engine), port_(port) {}

  int port() const { return port_; }
  // The session of a call on this port: the line's audio, recorded and heard as CallSession says.
  std::shared_ptr<CallSession> makeSession(std::shared_ptr<LineAudio> audio, CallOutputs outputs) const {
    return std::make_shared<CallSession>(port_, std::move(audio), std::move(outputs));
  }
  // The engine serves `io` from its next frame, in place of what it served.
  void serve(std::shared_ptr<media::PortIo> io) { engine_.attach(port_ - 1, std::move(io)); }
  // Ends the play, forgets any tone half heard, and lets the recording close once the engine
  // lets go.
  void release() { engine_.detach(port_ - 1); }
  // A key the line received out of band (SIP's RFC 4733), as if heard in the audio.
  void injectDigit(int value) { engine_.injectDigit(port_ - 1, value); }

 private:
  media::MediaEngine& engine_;
  const int port_;
};

}  // namespace board::line
