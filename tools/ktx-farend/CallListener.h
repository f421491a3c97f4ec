// SPDX-License-Identifier: BSD-3-Clause
// Listens to one port and writes what the board says to a WAV file, noting when it last spoke.
// Called on the tool's one thread, as the client serves the board's audio.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "FarEndClient.h"
#include "WavFileWriter.h"

namespace ktx_farend_tool {

class CallListener {
 public:
  // Opens the file, then turns listening on; false with a Portuguese reason.
  bool start(FarEndClient& client, int port, const std::filesystem::path& recording, std::string& error);
  // Turns listening off, after which every audio line has arrived, and closes the file.
  bool stop(FarEndClient& client, std::string& error);

  std::chrono::milliseconds heard() const;
  // The board has spoken, and has been quiet for `quiet` since (its last loud 20 ms).
  bool spokeThenQuiet(std::chrono::milliseconds quiet) const;
  const std::filesystem::path& recording() const { return recording_; }

 private:
  ktx_tools::WavFileWriter writer_;
  std::filesystem::path recording_;
  int port_ = 0;
  bool writeFailed_ = false;
  std::optional<std::chrono::steady_clock::time_point> lastLoud_;
};

}  // namespace ktx_farend_tool
