// SPDX-License-Identifier: BSD-3-Clause
// The trace's rotated file as spdlog writes it, marking where lines could not be written: a
// line that fails (a full disk) is taken back whole, so the file never ends in half a line, and
// the first line that reaches the disk again follows one that says how many are missing there.
// spdlog's writer thread only (the logger's sinks are called there).
#pragma once

#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/rotating_file_sink.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace board::trace {

class GapMarkingSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  // `afterOpen` sees each file opened (at the start and at each rotation); `recovered` hears
  // that lines reach the disk again after some were lost.
  GapMarkingSink(const std::string& file, std::size_t maxFile_bytes, std::size_t keptFiles,
                 std::function<void(std::FILE*)> afterOpen, std::function<void()> recovered);

  // "(faltam aqui 12 linhas do log: não puderam ser gravadas)"
  static std::string gapText(std::uint64_t lines);

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override;
  void flush_() override;
  void set_pattern_(const std::string& pattern) override;
  void set_formatter_(std::unique_ptr<spdlog::formatter> formatter) override;

 private:
  // What the failed lines left in the stream and the file goes; they are counted as lost.
  void takeBack();
  void remember(std::FILE* stream);

  std::function<void(std::FILE*)> afterOpen_;
  std::function<void()> recovered_;
  std::unique_ptr<spdlog::sinks::rotating_file_sink_st> file_;
  std::FILE* stream_ = nullptr;
  long good_bytes_ = 0;              // the file's length after the last line that reached the disk
  std::uint64_t lost_lines_ = 0;     // not written since then
  std::uint64_t pending_lines_ = 0;  // given to the file since its last flush
  bool gapGiven_ = false;            // the gap's line is among them
};

}  // namespace board::trace
