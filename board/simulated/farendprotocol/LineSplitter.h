// SPDX-License-Identifier: BSD-3-Clause
// Cuts a byte stream into text lines of bounded length. A line over the limit is reported
// once, as soon as it is known to be too long, and skipped up to its newline, so one bad
// client line never costs more than the limit in memory.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace board::farend {

class LineSplitter {
 public:
  struct Line {
    std::string text;  // without "\n" / "\r\n"
    bool tooLong = false;
  };

  explicit LineSplitter(std::size_t maxLine_bytes);

  void append(std::string_view bytes);
  // The next complete line, or nullopt until more bytes come.
  std::optional<Line> next();

 private:
  std::size_t maxLine_bytes_;
  std::string pending_;
  bool skipping_ = false;  // inside a line already reported as too long
};

std::string_view withoutLineEnd(std::string_view line);

}  // namespace board::farend
