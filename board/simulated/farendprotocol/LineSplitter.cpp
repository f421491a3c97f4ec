// SPDX-License-Identifier: BSD-3-Clause
#include "farendprotocol/LineSplitter.h"

namespace board::farend {

LineSplitter::LineSplitter(std::size_t maxLine_bytes) : maxLine_bytes_(maxLine_bytes) {}

void LineSplitter::append(std::string_view bytes) { pending_.append(bytes); }

std::optional<LineSplitter::Line> LineSplitter::next() {
  for (;;) {
    const std::size_t newline = pending_.find('\n');
    if (newline == std::string::npos) {
      if (skipping_) {
        pending_.clear();
      } else if (pending_.size() >= maxLine_bytes_) {
        pending_.clear();
        skipping_ = true;
        return Line{{}, true};
      }
      return std::nullopt;
    }
    const std::size_t length_bytes = newline + 1;
    if (skipping_) {
      pending_.erase(0, length_bytes);
      skipping_ = false;
      continue;
    }
    if (length_bytes > maxLine_bytes_) {
      pending_.erase(0, length_bytes);
      return Line{{}, true};
    }
    Line line{std::string(withoutLineEnd(std::string_view(pending_).substr(0, length_bytes))), false};
    pending_.erase(0, length_bytes);
    return line;
  }
}

std::string_view withoutLineEnd(std::string_view line) {
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

}  // namespace board::farend
