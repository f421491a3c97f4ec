// SPDX-License-Identifier: BSD-3-Clause
// ALSA and JACK report every device they probe on stderr while PortAudio starts; on a machine
// without a card or a JACK server that is a screenful of noise for the operator. This mutes both
// libraries' message handlers for the rest of the process (where they were linked in).
#pragma once

namespace board::audioio {

void silenceSoundLibraryMessages();

}  // namespace board::audioio
