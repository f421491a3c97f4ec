// SPDX-License-Identifier: BSD-3-Clause
#include "trace/BoardTrace.h"

#include "trace/GapMarkingSink.h"
#include "trace/TraceLimiter.h"

#include <pthread.h>
#include <sys/stat.h>

#include <spdlog/async.h>
#include <spdlog/async_logger.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <system_error>

#include "system/CheckedOpen.h"
#include "system/SystemErrors.h"

namespace board::trace {

namespace {

constexpr std::size_t kQueue_lines = 8192;  // beyond it the oldest line waiting is dropped
constexpr char kPattern[] = "%Y-%m-%d %H:%M:%S.%e %v";

struct Trace {
  std::mutex mutex;
  std::filesystem::path file;
  std::shared_ptr<spdlog::details::thread_pool> writer;
  std::shared_ptr<spdlog::async_logger> logger;
};

struct Limited {
  std::mutex mutex;
  TraceLimiter limiter;
};

Limited& limitedState() {
  static Limited l;
  return l;
}

Trace& state() {
  static Trace t;
  return t;
}

// A writer's own hold on the logger and its thread, so that a close meanwhile cannot pull the
// thread from under a line on its way.
struct Held {
  std::shared_ptr<spdlog::details::thread_pool> writer;
  std::shared_ptr<spdlog::async_logger> logger;
};

// Told once for each opening of the trace: a full disk fails every line after the first.
std::atomic<bool> failureTold{false};

// spdlog tells a failed write as "Failed writing to file ...: <the C library's words>".
void reportTraceFailure(const std::filesystem::path& file, const std::string& what) {
  if (failureTold.exchange(true)) return;
  const std::string line =
      "kantorix4: o log da placa não pôde ser gravado em " + file.string() + ": " + system::systemErrorOf(what) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

Held current() {
  auto& t = state();
  std::lock_guard lock(t.mutex);
  return {t.writer, t.logger};
}

void closeLocked(Trace& t) {
  if (t.logger) t.logger->flush();
  t.logger.reset();
  // The writer ends once it has written what was queued.
  t.writer.reset();
  t.file.clear();
}

}  // namespace

bool open(const std::filesystem::path& file, std::string& why) {
  auto& t = state();
  std::lock_guard lock(t.mutex);
  if (t.logger && t.file == file) return true;
  closeLocked(t);
  std::error_code ec;
  const auto folder = file.parent_path();
  if (!std::filesystem::exists(folder, ec)) {
    std::filesystem::create_directories(folder, ec);
    std::string problem = ec ? system::systemErrorText(ec.value()) : std::string();
    // On the folder opened, never through a link put at its name meanwhile.
    if (problem.empty()) system::restrictFolder(folder, 0700, problem);
    if (!problem.empty()) {
      why = "o log da placa não pôde ser aberto em " + folder.string() + ": " + problem;
      return false;
    }
  }
  try {
    // The trace names who called and when: only its owner reads it, whatever the umask. A
    // failure is told again once lines have reached the disk after one.
    auto sink = std::make_shared<GapMarkingSink>(
        file.string(), kMaxFile_bytes, kKeptFiles, [](std::FILE* stream) { ::fchmod(::fileno(stream), 0600); },
        [] { failureTold.store(false); });
    t.writer = std::make_shared<spdlog::details::thread_pool>(kQueue_lines, 1,
                                                              [] { pthread_setname_np(pthread_self(), "ktx-log"); });
    t.logger = std::make_shared<spdlog::async_logger>("placa", std::move(sink), t.writer,
                                                      spdlog::async_overflow_policy::overrun_oldest);
  } catch (const spdlog::spdlog_ex& e) {
    t.logger.reset();
    t.writer.reset();
    why = "o log da placa não pôde ser aberto em " + file.string() + ": " + system::systemErrorOf(e.what());
    return false;
  }
  t.logger->set_pattern(kPattern);
  // spdlog's own failures (a full disk) in the operator's words, once each until the trace works again.
  t.logger->set_error_handler([file](const std::string& what) { reportTraceFailure(file, what); });
  failureTold.store(false);
  t.logger->flush_on(spdlog::level::info);
  t.file = file;
  return true;
}

void close() {
  {
    auto& l = limitedState();
    std::lock_guard lock(l.mutex);
    for (const auto& line : l.limiter.due(TraceLimiter::Clock::time_point::max())) info(line);
  }
  auto& t = state();
  std::lock_guard lock(t.mutex);
  closeLocked(t);
}

bool isOpen() { return current().logger != nullptr; }

void info(std::string_view text) {
  if (auto held = current(); held.logger) held.logger->info(spdlog::string_view_t(text.data(), text.size()));
}

void error(std::string_view text) {
  if (auto held = current(); held.logger) held.logger->info("ERRO: {}", text);
}

}  // namespace board::trace

namespace board::trace {

void limited(std::string_view kind, std::string_view source, std::string_view text, bool isError) {
  auto& l = limitedState();
  std::lock_guard lock(l.mutex);
  const auto now = TraceLimiter::Clock::now();
  for (const auto& line : l.limiter.due(now)) info(line);
  if (!l.limiter.admit(kind, source, now)) return;
  if (isError)
    error(text);
  else
    info(text);
}

void flushLimited() {
  auto& l = limitedState();
  std::lock_guard lock(l.mutex);
  for (const auto& line : l.limiter.due(TraceLimiter::Clock::now())) info(line);
}

}  // namespace board::trace
