// SPDX-License-Identifier: BSD-3-Clause
#include "dtmf/KeyTones.h"

#include "dtmf/DtmfGenerator.h"

namespace board::dtmf {

// Pulls frames until one holds no key samples, so the last frame kept may be padded with silence.
Pcm keyTones(std::string_view keys) {
  DtmfGenerator generator;
  if (!generator.queue(keys)) return {};
  Pcm tones;
  Pcm frame(kFrame_samples);
  while (generator.generate(frame) > 0) tones.insert(tones.end(), frame.begin(), frame.end());
  return tones;
}

}  // namespace board::dtmf
