// SPDX-License-Identifier: BSD-3-Clause
// Any bytes become (kind, date format, UTF-16 text): the grammar must accept with known phrases or
// reject with a reason that fits an 8-bit buffer (but for a look-alike character it quotes), the
// same way every time.
#include "speech/PhraseTable.h"
#include "speech/SpeechGrammar.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

using board::speech::Composition;
using board::speech::ValueKind;

constexpr std::array<std::u16string_view, 4> kKnownFormats = {u"d/m/y", u"d/m", u"m/d", u"m/d/y"};
constexpr int kKinds = 5;
constexpr std::uint8_t kOwnFormatMark = 0xF0;  // format selector bytes from here on carry a length
constexpr std::uint8_t kEscape = 0xFF;         // then two bytes make one raw code unit

struct Reader {
  const std::uint8_t* data;
  std::size_t size;
  bool empty() const { return size == 0; }
  std::uint8_t byte() {
    if (size == 0) return 0;
    --size;
    return *data++;
  }
  // One byte is one code unit, so that plain ASCII is easy to reach; the escape reaches all others.
  char16_t unit() {
    const std::uint8_t first = byte();
    if (first != kEscape) return first;
    const std::uint8_t low = byte();
    return static_cast<char16_t>(low | (byte() << 8));
  }
};

void require(bool condition) {
  if (!condition) std::abort();
}

bool fitsAnEightBitBuffer(std::string_view utf8) {
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c >= 0x20 && c <= 0x7E) continue;
    // Latin-1 0xA0-0xFF in UTF-8: C2 A0-BF or C3 80-BF.
    if ((c != 0xC2 && c != 0xC3) || i + 1 >= utf8.size()) return false;
    const auto next = static_cast<unsigned char>(utf8[++i]);
    if (next < (c == 0xC2 ? 0xA0 : 0x80) || next > 0xBF) return false;
  }
  return true;
}

// A reason less the look-alike character it may quote, "... há '−' (...)".
std::string withoutQuotedLookAlike(std::string reason) {
  constexpr std::string_view kQuoteOpens = "há '";
  if (const auto open = reason.find(kQuoteOpens); open != std::string::npos) {
    const auto from = open + kQuoteOpens.size();
    if (const auto close = reason.find('\'', from); close != std::string::npos) reason.erase(from, close - from);
  }
  return reason;
}

void checkShape(const Composition& composition) {
  if (composition.accepted) {
    require(!composition.phrases.empty());
    require(composition.reason.empty());
    for (const std::string_view phrase : composition.phrases)
      require(phrase == board::speech::kShortPause || board::speech::findPhrase(phrase) != nullptr);
    require(!board::speech::wordsOf(composition).empty());
  } else {
    require(composition.phrases.empty());
    require(!composition.reason.empty());
    require(fitsAnEightBitBuffer(withoutQuotedLookAlike(composition.reason)));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader reader{data, size};
  // One kind past the last one: an out-of-range value must be refused too.
  const auto kind = static_cast<ValueKind>(reader.byte() % (kKinds + 1));
  const std::uint8_t selector = reader.byte();
  std::u16string format;
  if (selector < kOwnFormatMark) {
    format = kKnownFormats[selector % kKnownFormats.size()];
  } else {
    for (int n = selector - kOwnFormatMark; n > 0 && !reader.empty(); --n) format += reader.unit();
  }
  std::u16string text;
  while (!reader.empty()) text += reader.unit();

  const Composition first = board::speech::compose(kind, text, format);
  checkShape(first);
  const Composition second = board::speech::compose(kind, text, format);
  require(first.accepted == second.accepted && first.phrases == second.phrases && first.reason == second.reason);
  return 0;
}
