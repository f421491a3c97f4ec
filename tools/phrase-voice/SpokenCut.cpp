// SPDX-License-Identifier: BSD-3-Clause
#include "SpokenCut.h"

#include <espeak-ng/speak_lib.h>

#include <algorithm>

namespace phrase_voice {

namespace {

// Has espeak-ng say the carrier in one synchronous run, gathers the samples and the times of both
// marks, then copies out the samples between them. speakPhrase points `current` at its local
// recording and collect fills it during the synthesis. Since that pointer is shared, two calls
// must not overlap.
struct Recording {
  std::vector<std::int16_t> samples;
  // -1 means the mark was not reported; 0 is a real time, for a phrase that opens the text.
  int phraseStart_ms = -1;
  int phraseEnd_ms = -1;
};

// espeak-ng's callback has no user pointer of its own in synchronous mode; one synthesis at a time.
Recording* current = nullptr;

int collect(short* wav, int count, espeak_EVENT* events) {
  if (wav != nullptr && count > 0) current->samples.insert(current->samples.end(), wav, wav + count);
  for (espeak_EVENT* event = events; event != nullptr && event->type != espeakEVENT_LIST_TERMINATED; ++event) {
    if (event->type != espeakEVENT_MARK || event->id.name == nullptr) continue;
    if (kPhraseStartMark == event->id.name) current->phraseStart_ms = event->audio_position;
    if (kPhraseEndMark == event->id.name) current->phraseEnd_ms = event->audio_position;
  }
  // 0 lets the synthesis go on; 1 would abort it.
  return 0;
}

std::size_t sampleAt(int position_ms, int rate_hz) {
  // Widened before multiplying, as an int at 22050 Hz would overflow after about 97 seconds.
  // There, 1500 ms gives sample 33075.
  return static_cast<std::size_t>(static_cast<long long>(position_ms) * rate_hz / 1000);
}

}  // namespace

std::optional<SpokenCut> speakPhrase(const VoiceSettings& settings, const CarrierText& carrier, std::string& error) {
  const int rate_hz = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, 0);
  if (rate_hz <= 0) {
    error = "espeak-ng did not start";
    return std::nullopt;
  }
  if (espeak_SetVoiceByName(settings.voice.c_str()) != EE_OK) {
    error = "espeak-ng has no voice '" + settings.voice + "'";
    return std::nullopt;
  }
  espeak_SetParameter(espeakRATE, settings.rate_wpm, 0);
  espeak_SetParameter(espeakPITCH, settings.pitch, 0);
  espeak_SetSynthCallback(collect);

  Recording recording;
  current = &recording;
  const std::string ssml = carrierSsml(carrier);
  // The size counts the closing NUL.
  const espeak_ERROR spoken =
      espeak_Synth(ssml.c_str(), ssml.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8 | espeakSSML, nullptr, nullptr);
  espeak_Synchronize();
  // Cleared before `recording` goes out of scope; the synthesis result is checked only after the
  // library is shut down.
  current = nullptr;
  espeak_Terminate();
  if (spoken != EE_OK) {
    error = "espeak-ng could not say the text";
    return std::nullopt;
  }
  if (recording.phraseStart_ms < 0 || recording.phraseEnd_ms <= recording.phraseStart_ms) {
    error = "espeak-ng placed no phrase between the marks";
    return std::nullopt;
  }
  // A mark may be timed past the last sample received, so both ends are held within the recording.
  const std::size_t start = std::min(sampleAt(recording.phraseStart_ms, rate_hz), recording.samples.size());
  const std::size_t end = std::min(sampleAt(recording.phraseEnd_ms, rate_hz), recording.samples.size());
  SpokenCut cut;
  cut.sampleRate_hz = rate_hz;
  cut.samples.assign(recording.samples.begin() + static_cast<std::ptrdiff_t>(start),
                     recording.samples.begin() + static_cast<std::ptrdiff_t>(end));
  return cut;
}

}  // namespace phrase_voice
