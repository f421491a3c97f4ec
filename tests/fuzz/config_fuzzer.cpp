// SPDX-License-Identifier: BSD-3-Clause
// Any bytes as a configuration file's text: it is taken, with every setting in its range, or
// refused with a message that names the file and the line; nothing half-applied either way.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "driver/BoardConfig.h"

namespace {

using board::driver::BoardConfig;

void require(bool condition) {
  if (!condition) std::abort();
}

bool sameConfig(const BoardConfig& a, const BoardConfig& b) {
  return a.portCount == b.portCount && a.lineKind == b.lineKind && a.recordingFolder == b.recordingFolder &&
         a.recordingEnabled == b.recordingEnabled && a.mediaThreads == b.mediaThreads;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const BoardConfig before;
  BoardConfig config = before;
  const auto error = board::driver::applyConfigText(text, "kantorix4.conf", config);
  if (error) {
    require(error->message.starts_with("kantorix4.conf, linha "));
    require(sameConfig(config, before));
  } else {
    require(config.portCount >= 1 && config.portCount <= board::driver::kMaxPorts);
    require(config.mediaThreads >= 0 && config.mediaThreads <= board::driver::kMaxMediaThreads);
    // A comment never ends up in a value.
    const std::string folder = config.recordingFolder.string();
    for (const char* comment : {" ;", " #", "\t;", "\t#", "\n"}) require(folder.find(comment) == std::string::npos);
    // What was taken is what a second reading takes.
    BoardConfig again = before;
    require(!board::driver::applyConfigText(text, "kantorix4.conf", again) && sameConfig(again, config));
  }
  return 0;
}
