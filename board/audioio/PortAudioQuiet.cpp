// SPDX-License-Identifier: BSD-3-Clause
#include "audioio/PortAudioQuiet.h"

#if KTX_HAVE_ALSA
#include <alsa/asoundlib.h>
#endif
#if KTX_HAVE_JACK
#include <jack/jack.h>
#endif

namespace board::audioio {
namespace {

#if KTX_HAVE_ALSA
// Swaps the message callbacks of ALSA and JACK for functions that do nothing, each only where the
// build includes that library.
void ignoreAlsaMessage(const char*, int, const char*, int, const char*, ...) {}
#endif
#if KTX_HAVE_JACK
void ignoreJackMessage(const char*) {}
#endif

}  // namespace

void silenceSoundLibraryMessages() {
#if KTX_HAVE_ALSA
  snd_lib_error_set_handler(ignoreAlsaMessage);
#endif
#if KTX_HAVE_JACK
  // JACK keeps errors and information apart, so both callbacks are replaced.
  jack_set_error_function(ignoreJackMessage);
  jack_set_info_function(ignoreJackMessage);
#endif
}

}  // namespace board::audioio
