// SPDX-License-Identifier: BSD-3-Clause
#include "trace/GapMarkingSink.h"

#include <stdio_ext.h>
#include <sys/stat.h>
#include <unistd.h>

namespace board::trace {

// Passes log lines on to a rotating file and counts those that no flush has confirmed yet. A
// successful flush settles them and records the file's length; a failed write or flush cuts the
// file back to that length and adds them to the lost count. The next line is then preceded by a
// notice of that count, which is cleared once a flush succeeds with the notice in it.
GapMarkingSink::GapMarkingSink(const std::string& file, std::size_t maxFile_bytes, std::size_t keptFiles,
                               std::function<void(std::FILE*)> afterOpen, std::function<void()> recovered)
    : afterOpen_(std::move(afterOpen)), recovered_(std::move(recovered)) {
  spdlog::file_event_handlers handlers;
  handlers.after_open = [this](const spdlog::filename_t&, std::FILE* stream) { remember(stream); };
  // Built here and not in the initializer list: opening the file calls remember(), and the default
  // initializers of stream_ and good_bytes_, declared after file_, would then wipe what it stored.
  file_ = std::make_unique<spdlog::sinks::rotating_file_sink_st>(file, maxFile_bytes, keptFiles, false, handlers);
}

std::string GapMarkingSink::gapText(std::uint64_t lines) {
  return "(faltam aqui " + std::to_string(lines) + (lines == 1 ? " linha" : " linhas") +
         " do log: não puderam ser gravadas)";
}

void GapMarkingSink::remember(std::FILE* stream) {
  stream_ = stream;
  struct stat info {};
  good_bytes_ = ::fstat(::fileno(stream), &info) == 0 ? static_cast<long>(info.st_size) : 0;
  if (afterOpen_) afterOpen_(stream);
}

void GapMarkingSink::sink_it_(const spdlog::details::log_msg& msg) {
  ++pending_lines_;
  try {
    if (lost_lines_ > 0 && !gapGiven_) {
      const std::string text = gapText(lost_lines_);
      file_->log(spdlog::details::log_msg(msg.time, msg.source, msg.logger_name, spdlog::level::info, text));
      gapGiven_ = true;
    }
    file_->log(msg);
  } catch (const spdlog::spdlog_ex&) {
    takeBack();
    throw;
  }
}

void GapMarkingSink::flush_() {
  try {
    file_->flush();
  } catch (const spdlog::spdlog_ex&) {
    takeBack();
    throw;
  }
  const bool wasLosing = lost_lines_ > 0 && gapGiven_;
  if (wasLosing) lost_lines_ = 0;
  pending_lines_ = 0;
  gapGiven_ = false;
  if (stream_) {
    struct stat info {};
    if (::fstat(::fileno(stream_), &info) == 0) good_bytes_ = static_cast<long>(info.st_size);
  }
  if (wasLosing && recovered_) recovered_();
}

void GapMarkingSink::takeBack() {
  // With 3 lines lost and a fourth failing after its notice, this makes 4; gapGiven_ goes back to
  // false so that the next notice says 4, not 3.
  lost_lines_ += pending_lines_;
  pending_lines_ = 0;
  gapGiven_ = false;
  if (!stream_) return;
  __fpurge(stream_);
  std::clearerr(stream_);
  // Appended to, so the next line goes at the end, where the last whole line ended.
  [[maybe_unused]] const int ignored = ::ftruncate(::fileno(stream_), good_bytes_);
}

void GapMarkingSink::set_pattern_(const std::string& pattern) { file_->set_pattern(pattern); }

void GapMarkingSink::set_formatter_(std::unique_ptr<spdlog::formatter> formatter) {
  file_->set_formatter(std::move(formatter));
}

}  // namespace board::trace
