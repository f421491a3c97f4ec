// SPDX-License-Identifier: BSD-3-Clause
// What the board takes from its surroundings, so that tests can hand it a stepped clock (for
// the media thread and for the recordings' disk), a silent sound output and a key detector of
// their own.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>

#include "audioio/RecordingWriter.h"
#include "audioio/SoundOutput.h"
#include "line/LineSet.h"
#include "media/Clock.h"
#include "media/DigitDetector.h"
#include "prompts/PhraseStore.h"

namespace board::driver {

struct BoardConfig;

struct BoardEnvironment {
  std::function<std::unique_ptr<media::Clock>()> makeClock;
  std::function<std::shared_ptr<audioio::SoundOutput>()> makeSoundOutput;
  media::DetectorFactory makeDetector;
  // Where callers' telephones reach the simulated lines; empty: none.
  std::filesystem::path farEndSocket;
  // Decodes one stock-signal file; empty: the board's own prompt loading.
  prompts::PhraseStore::Loader loadPhrase;
  // When the recordings are written to disk, one pass a tick; empty: the writer's own pace.
  std::function<std::unique_ptr<media::Clock>()> makeRecordingPace;
  // Makes the lines in place of the configured kind's own, so that a test playing the callers
  // keeps hold of the lines it made; empty, or null made: the configured kind's own. `ports` is
  // left as it was when it makes none.
  std::function<std::unique_ptr<line::LineSet>(const BoardConfig& config, line::LinePorts& ports)> makeLines;
  // Stands in for the recordings' disk before each write: may block, or fail it (an errno).
  audioio::RecordingWriter::DiskGate recordingDiskGate;

  // The real thing: the wall clock, the default sound device, in-band DTMF, the user's far-end socket.
  static BoardEnvironment standard();
};

}  // namespace board::driver
