// SPDX-License-Identifier: BSD-3-Clause
#include "audioio/RecordingHealth.h"

namespace board::audioio {

// Turns many reports from recordings into one warning per change of state. The flag failing_ is
// the latch: failed sets it, worked clears it, and the exchange under the lock lets one caller
// announce each change. The texts take folder_ under that lock, but the callbacks run after its
// release, so they cannot hold it up.
void RecordingHealth::useFolder(std::filesystem::path folder) {
  std::lock_guard lock(mutex_);
  folder_ = std::move(folder);
}

void RecordingHealth::failed(int port, std::int64_t from_s, const std::string& reason) {
  std::string warning;
  {
    std::lock_guard lock(mutex_);
    if (!failing_.exchange(true))
      warning = "as gravações das chamadas estão falhando em " + folder_.string() + " (" + reason +
                "); as chamadas seguem sem gravação";
  }
  if (note_)
    note_("porta " + std::to_string(port) + ": a chamada segue sem gravação a partir do segundo " +
          std::to_string(from_s) + ": " + reason);
  if (!warning.empty() && warn_) warn_(warning);
}

void RecordingHealth::worked() {
  if (!failing_.load(std::memory_order_relaxed)) return;
  std::string notice;
  {
    std::lock_guard lock(mutex_);
    // Two threads may both pass the unlocked check above; the second finds the flag already
    // cleared and leaves without repeating the notice.
    if (!failing_.exchange(false)) return;
    notice = "as gravações das chamadas voltaram a funcionar em " + folder_.string();
  }
  if (warn_) warn_(notice);
}

bool RecordingHealth::failing() const { return failing_.load(); }

}  // namespace board::audioio
