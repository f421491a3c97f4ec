// SPDX-License-Identifier: BSD-3-Clause
#include "trace/BoardTrace.h"

#include "trace/GapMarkingSink.h"
#include "trace/TraceLimiter.h"

#include <pthread.h>
#include <sys/stat.h>

#include <spdlog/async.h>
#include <spdlog/async_logger.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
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
  std::shared_ptr<spdlog::async_logger> refusals;
};

// What went to the refusals' file since the main trace last said so, by source.
struct RefusalCount {
  static constexpr std::size_t kSources = 256;  // past them, the others share one count
  static constexpr std::size_t kNamed = 3;      // the sources the summary names
  TraceLimiter::Clock::time_point since{};
  std::uint64_t lines = 0;
  std::map<std::string, std::uint64_t, std::less<>> bySource;

  void add(std::string_view source, TraceLimiter::Clock::time_point now) {
    if (lines == 0) since = now;
    ++lines;
    auto found = bySource.find(source);
    if (found == bySource.end())
      found =
          bySource
              .emplace(bySource.size() < kSources ? std::string(source) : std::string(TraceLimiter::kOtherSources), 0)
              .first;
    ++found->second;
  }
  // The line for the main trace, empty when none is due.
  std::string due(TraceLimiter::Clock::time_point now, bool force) {
    if (lines == 0 || (!force && now - since < std::chrono::seconds(kRefusalSummary_s))) return {};
    std::vector<std::pair<std::uint64_t, std::string>> most;
    for (const auto& [source, n] : bySource) most.emplace_back(n, source);
    std::sort(most.begin(), most.end(), std::greater<>());
    std::string named;
    for (std::size_t i = 0; i < most.size() && i < kNamed; ++i)
      named += (i ? ", " : "") + most[i].second + " " + std::to_string(most[i].first);
    const std::string text = "recusas: " + std::to_string(lines) + (lines == 1 ? " linha" : " linhas") +
                             " em placa-recusas.log (" + named + (most.size() > kNamed ? ", ..." : "") + ")";
    lines = 0;
    bySource.clear();
    return text;
  }
};

struct Limited {
  std::mutex mutex;
  TraceLimiter limiter;
  TraceLimiter refusalLimiter;
  RefusalCount refusals;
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
  std::shared_ptr<spdlog::async_logger> refusals;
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
  return {t.writer, t.logger, t.refusals};
}

void closeLocked(Trace& t) {
  if (t.logger) t.logger->flush();
  if (t.refusals) t.refusals->flush();
  t.logger.reset();
  t.refusals.reset();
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
    auto refusalSink = std::make_shared<GapMarkingSink>(
        refusalsFile(file).string(), kMaxFile_bytes, kKeptRefusalFiles,
        [](std::FILE* stream) { ::fchmod(::fileno(stream), 0600); }, [] { failureTold.store(false); });
    t.refusals = std::make_shared<spdlog::async_logger>("recusas", std::move(refusalSink), t.writer,
                                                        spdlog::async_overflow_policy::overrun_oldest);
  } catch (const spdlog::spdlog_ex& e) {
    t.logger.reset();
    t.refusals.reset();
    t.writer.reset();
    why = "o log da placa não pôde ser aberto em " + file.string() + ": " + system::systemErrorOf(e.what());
    return false;
  }
  // spdlog's own failures (a full disk) in the operator's words, once each until the trace works again.
  for (const auto& logger : {t.logger, t.refusals}) {
    logger->set_pattern(kPattern);
    logger->set_error_handler([file](const std::string& what) { reportTraceFailure(file, what); });
    logger->flush_on(spdlog::level::info);
  }
  failureTold.store(false);
  t.file = file;
  return true;
}

void close() {
  {
    auto& l = limitedState();
    std::lock_guard lock(l.mutex);
    for (const auto& line : l.limiter.due(TraceLimiter::Clock::time_point::max())) info(line);
    if (auto held = current(); held.refusals)
      for (const auto& line : l.refusalLimiter.due(TraceLimiter::Clock::time_point::max())) held.refusals->info(line);
    if (const auto summary = l.refusals.due(TraceLimiter::Clock::now(), true); !summary.empty()) info(summary);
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

std::filesystem::path refusalsFile(const std::filesystem::path& file) {
  return file.parent_path() / (file.stem().string() + std::string(kRefusalsSuffix) + file.extension().string());
}

void refusal(std::string_view kind, std::string_view source, std::string_view text) {
  auto& l = limitedState();
  std::lock_guard lock(l.mutex);
  const auto held = current();
  if (!held.refusals) return;
  const auto now = TraceLimiter::Clock::now();
  for (const auto& line : l.refusalLimiter.due(now)) held.refusals->info(line);
  l.refusals.add(source, now);
  if (l.refusalLimiter.admit(kind, source, now)) held.refusals->info(spdlog::string_view_t(text.data(), text.size()));
}

void flushLimited() {
  auto& l = limitedState();
  std::lock_guard lock(l.mutex);
  const auto now = TraceLimiter::Clock::now();
  for (const auto& line : l.limiter.due(now)) info(line);
  if (auto held = current(); held.refusals)
    for (const auto& line : l.refusalLimiter.due(now)) held.refusals->info(line);
  if (const auto summary = l.refusals.due(now, false); !summary.empty()) info(summary);
}

}  // namespace board::trace
