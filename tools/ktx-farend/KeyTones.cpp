// SPDX-License-Identifier: BSD-3-Clause
#include "KeyTones.h"

#include <span>

#include "dtmf/DtmfGenerator.h"

namespace ktx_farend_tool {

// Queues all the keys at once and gathers the generator's frames into one clip, so a refused run
// yields no partial tones.
board::Pcm keyTones(std::string_view keys) {
  board::dtmf::DtmfGenerator generator;
  if (!generator.queue(keys)) return {};
  board::Pcm tones;
  board::Pcm frame(board::kFrameSamples);
  while (generator.generate(frame) > 0) tones.insert(tones.end(), frame.begin(), frame.end());
  return tones;
}

}  // namespace ktx_farend_tool
