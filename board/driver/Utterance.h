// SPDX-License-Identifier: BSD-3-Clause
// Turns what a Play operation asks for into the segments a port plays: the value through the
// speech grammar, each phrase from the stock-signal folder's store, a sound file from its path.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "driver/ResultCode.h"
#include "media/Segment.h"
#include "prompts/PhraseStore.h"
#include "prompts/PromptCache.h"
#include "speech/Composition.h"

namespace board::driver {

inline constexpr int kShortPause_ms = 150;  // where a reader breathes: between a time's parts, a large number's groups

struct Utterance {
  ResultCode code = ResultCode::Ok;
  std::string detail;  // why, when code is not Ok (UTF-8)
  std::vector<media::Segment> segments;
};

// The stems of every phrase the grammar may ask for: what a stock-signal folder holds.
std::vector<std::string_view> phraseStems();

// Reads no file: a phrase still being decoded is a segment the port waits for.
Utterance speakValue(speech::ValueKind kind, std::u16string_view value, std::u16string_view dateFormat,
                     const prompts::PhraseStore& phrases);
// Reads the file unless it is cached and unchanged.
Utterance soundFile(std::u16string_view path, prompts::PromptCache& files);

}  // namespace board::driver
