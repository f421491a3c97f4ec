// SPDX-License-Identifier: BSD-3-Clause
// phrase-voice VOICE RATE_WPM PITCH TEXT_FILE OUT.wav
// Says the one line of TEXT_FILE (UTF-8; "carrier {phrase} carrier" or a phrase alone) with
// espeak-ng and writes only the phrase, 16-bit mono at the voice's own rate, for the stock-signal build.
#include <charconv>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "CarrierText.h"
#include "SpokenCut.h"
#include "WavFileWriter.h"

namespace {

int fail(const std::string& why) {
  std::cerr << "phrase-voice: " << why << '\n';
  return 1;
}

bool parseInt(const char* text, int& value) {
  const std::string_view view(text);
  const auto [end, ec] = std::from_chars(view.data(), view.data() + view.size(), value);
  return ec == std::errc() && end == view.data() + view.size();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) return fail("usage: phrase-voice VOICE RATE_WPM PITCH TEXT_FILE OUT.wav");
  phrase_voice::VoiceSettings settings;
  settings.voice = argv[1];
  if (!parseInt(argv[2], settings.rate_wpm) || !parseInt(argv[3], settings.pitch))
    return fail("RATE_WPM and PITCH must be whole numbers");

  std::ifstream in(argv[4], std::ios::binary);
  if (!in) return fail(std::string("cannot read ") + argv[4]);
  std::string line(std::istreambuf_iterator<char>(in), {});
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  if (line.find('\n') != std::string::npos) return fail("the text must be one line");

  std::string error;
  const auto carrier = phrase_voice::parseCarrier(line, error);
  if (!carrier) return fail(error + ": " + line);
  const auto cut = phrase_voice::speakPhrase(settings, *carrier, error);
  if (!cut) return fail(error + ": " + line);

  ktx_tools::WavFileWriter file;
  if (!file.open(argv[5], error, cut->sampleRate_hz)) return fail(error);
  if (!file.write(cut->samples)) return fail(std::string("cannot write ") + argv[5]);
  file.close();
  return 0;
}
