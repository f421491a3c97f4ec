// SPDX-License-Identifier: BSD-3-Clause
#include "driver/SettingsWithoutEffect.h"

#include "driver/LineKinds.h"

namespace board::driver {

std::vector<std::string> settingsWithoutEffect(const BoardConfig& config) {
  std::vector<std::string> found;
  // The recording check belongs to the board itself; what follows comes from the configured line
  // kind.
  if (!config.recordingFolder.empty() && !config.recordingEnabled)
    found.push_back("[gravacao] pasta não tem efeito com ativa = nao");
  const auto& kind = lineKindOf(config);
  // The callback is optional: a kind without one has nothing to add, and calling it empty would
  // fail.
  if (!kind.settingsWithoutEffect) return found;
  for (auto& text : kind.settingsWithoutEffect(config.lineSettings.read(kind), config.portCount))
    found.push_back(std::move(text));
  return found;
}

}  // namespace board::driver
