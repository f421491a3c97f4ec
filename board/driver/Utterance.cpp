#include "driver/Utterance.h"

#include "driver/TextCodec.h"
#include "speech/SpeechGrammar.h"

namespace board::driver {

Utterance speakValue(speech::ValueKind kind, std::u16string_view value, std::u16string_view dateFormat,
                     const std::string& stockSigFolder, prompts::PromptCache& prompts) {
  const speech::Composition composition = speech::compose(kind, value, dateFormat);
  if (!composition.accepted) return {ResultCode::ValueRejected, composition.reason, {}};
  Utterance out;
  out.segments.reserve(composition.phrases.size());
  for (std::string_view phrase : composition.phrases) {
    if (phrase == speech::kShortPause) {
      out.segments.push_back(media::Segment::silenceMs(kShortPause_ms));
      continue;
    }
    auto clip = prompts.get(stockSigFolder, phrase);
    if (!clip) return {ResultCode::PhraseMissing, clip.error, {}};
    out.segments.push_back(media::Segment::clip(clip.pcm));
  }
  return out;
}

Utterance soundFile(std::u16string_view path, prompts::PromptCache& prompts) {
  if (path.empty()) return {ResultCode::SoundFileUnreadable, "nenhum arquivo indicado", {}};
  auto clip = prompts.getFile(std::filesystem::path(utf16ToUtf8(path)));
  if (!clip) return {ResultCode::SoundFileUnreadable, clip.error, {}};
  return {ResultCode::Ok, {}, {media::Segment::clip(clip.pcm)}};
}

}  // namespace board::driver
