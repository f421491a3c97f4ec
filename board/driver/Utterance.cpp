// SPDX-License-Identifier: BSD-3-Clause
#include "driver/Utterance.h"

#include "driver/AutomationText.h"
#include "speech/PhraseTable.h"
#include "speech/SpeechGrammar.h"

namespace board::driver {

std::vector<std::string_view> phraseStems() {
  std::vector<std::string_view> stems;
  for (const auto& phrase : speech::allPhrases()) stems.push_back(phrase.stem);
  return stems;
}

Utterance speakValue(speech::ValueKind kind, std::u16string_view value, std::u16string_view dateFormat,
                     const prompts::PhraseStore& phrases) {
  const speech::Composition composition = speech::compose(kind, value, dateFormat);
  if (!composition.accepted) return {ResultCode::ValueRejected, composition.reason, {}};
  Utterance out;
  out.segments.reserve(composition.phrases.size());
  for (std::string_view phrase : composition.phrases) {
    if (phrase == speech::kShortPause) {
      out.segments.push_back(media::Segment::silenceMs(kShortPause_ms));
      continue;
    }
    auto found = phrases.find(phrase);
    if (!found.slot) return {ResultCode::PhraseMissing, std::move(found.error), {}};
    out.segments.push_back(media::Segment::awaited(std::move(found.slot)));
  }
  return out;
}

Utterance soundFile(std::u16string_view path, prompts::PromptCache& files) {
  if (path.empty()) return {ResultCode::SoundFileUnreadable, "nenhum arquivo indicado", {}};
  auto clip = files.getFile(std::filesystem::path(utf16ToUtf8(path)));
  if (!clip) return {ResultCode::SoundFileUnreadable, clip.error, {}};
  return {ResultCode::Ok, {}, {media::Segment::clip(clip.pcm)}};
}

}  // namespace board::driver
