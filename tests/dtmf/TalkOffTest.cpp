// SPDX-License-Identifier: BSD-3-Clause
// Talk-off: the board's own speech, every phrase of the stock-signal set alone and all of them
// back to back, never reads as a key.
#include <gtest/gtest.h>

#include "dtmf/DtmfDetector.h"
#include "prompts/PromptFile.h"
#include "speech/PhraseTable.h"

namespace {

std::vector<board::dtmf::DetectedDigit> detect(board::dtmf::DtmfDetector& detector, const board::Pcm& pcm) {
  std::vector<board::dtmf::DetectedDigit> all;
  for (std::size_t at = 0; at < pcm.size(); at += board::kFrame_samples) {
    const auto n = std::min<std::size_t>(board::kFrame_samples, pcm.size() - at);
    for (const auto& d : detector.process(std::span(pcm.data() + at, n))) all.push_back(d);
  }
  return all;
}

}  // namespace

TEST(TalkOff, NoPhraseOfTheStockSignalSetIsAKey) {
  board::Pcm everything;
  for (const auto& phrase : board::speech::allPhrases()) {
    const auto file = std::filesystem::path(KTX_TEST_STOCKSIGS) / (std::string(phrase.stem) + ".wav");
    auto clip = board::prompts::loadPrompt(file);
    ASSERT_TRUE(clip) << clip.error;
    board::dtmf::DtmfDetector detector;
    const auto digits = detect(detector, *clip.pcm);
    EXPECT_TRUE(digits.empty()) << phrase.stem << " reads as '" << digits.front().symbol << "'";
    everything.insert(everything.end(), clip.pcm->begin(), clip.pcm->end());
  }
  board::dtmf::DtmfDetector detector;
  EXPECT_TRUE(detect(detector, everything).empty());
}
