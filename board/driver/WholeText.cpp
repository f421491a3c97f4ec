// SPDX-License-Identifier: BSD-3-Clause
#include "driver/WholeText.h"

#include <algorithm>

namespace board::driver {

namespace {

constexpr std::string_view kElision = "...";
// What is left of a name at the least: enough to recognise it by.
constexpr std::size_t kShortestName_bytes = 16;

struct Word {
  std::size_t at = 0;
  std::size_t length = 0;
};

Word longestWord(std::string_view text) {
  Word longest;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = std::min(text.find(' ', at), text.size());
    if (end - at > longest.length) longest = {at, end - at};
    at = end + 1;
  }
  return longest;
}

}  // namespace

std::string fitWhole(std::string_view text, std::size_t capacity_bytes) {
  if (capacity_bytes == 0) return {};
  const std::size_t room = capacity_bytes - 1;
  std::string out(text);
  while (out.size() > room) {
    const Word word = longestWord(out);
    if (word.length <= kShortestName_bytes) break;
    const std::size_t excess = out.size() - room;
    const std::size_t kept =
        std::max(kShortestName_bytes,
                 word.length > excess + kElision.size() ? word.length - excess - kElision.size() : std::size_t{0});
    if (kept + kElision.size() >= word.length) break;
    // More of the end: a file's name says more than the folders it lies in.
    const std::size_t head = kept / 3;
    const std::size_t tail = kept - head;
    out.replace(word.at + head, word.length - head - tail, kElision);
  }
  if (out.size() > room) {
    const std::size_t limit = room >= kElision.size() ? room - kElision.size() : 0;
    const std::size_t blank = out.rfind(' ', limit);
    out.resize(blank == std::string::npos ? limit : blank);
    out += std::string_view(kElision).substr(0, room - out.size());
  }
  return out;
}

}  // namespace board::driver
