// SPDX-License-Identifier: BSD-3-Clause
#include "PreviewRender.h"

#include "WavFileWriter.h"
#include "driver/Utterance.h"
#include "prompts/PromptFile.h"

namespace ktx_preview {

std::string renderToWav(board::speech::ValueKind kind, const std::u16string& value, const std::u16string& dateFormat,
                        const std::filesystem::path& stockSigFolder, const std::filesystem::path& wavFile) {
  board::prompts::PhraseStore phrases(board::driver::phraseStems(), board::prompts::loadPrompt);
  phrases.setFolder(stockSigFolder);
  phrases.waitUntilLoaded();
  const auto utterance = board::driver::speakValue(kind, value, dateFormat, phrases);
  if (utterance.code != board::driver::ResultCode::Ok) return utterance.detail;
  board::Pcm pcm;
  for (const auto& segment : utterance.segments) {
    if (segment.isSilence())
      pcm.insert(pcm.end(), segment.sampleCount(), 0);
    else
      pcm.insert(pcm.end(), segment.samples(), segment.samples() + segment.sampleCount());
  }
  ktx_tools::WavFileWriter file;
  std::string error;
  if (!file.open(wavFile, error)) return error;
  const bool written = file.write(pcm);
  file.close();
  if (!written) return "não foi possível gravar " + wavFile.string();
  return {};
}

std::filesystem::path installedStockSigFolder() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return "share/kantorix4/StockSigs";
  return exe.parent_path().parent_path() / "share" / "kantorix4" / "StockSigs";
}

}  // namespace ktx_preview
