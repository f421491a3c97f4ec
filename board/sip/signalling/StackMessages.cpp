// SPDX-License-Identifier: BSD-3-Clause
#include "sip/signalling/StackMessages.h"

#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

#include "sip/Libre.h"
// Not among the headers re.h brings; it wants to know who is printing.
#define DEBUG_MODULE "kantorix4"
#define DEBUG_LEVEL 0
#include <re_dbg.h>
#include "trace/BoardTrace.h"
#include "trace/TraceText.h"

namespace board::sip {

namespace {

constexpr std::size_t kLine_bytes = 200;
constexpr char kKind[] = "mensagem da pilha SIP";
constexpr char kSource[] = "libre";

// libre's words for what it prints most, in ours; what follows them (an address, a request
// line) is kept, escaped, unless it is libre's English reason.
struct Saying {
  std::string_view libre;
  std::string_view ours;
  bool keepRest;
};
constexpr Saying kSayings[] = {
    {"sip: msg decode err: ", "uma mensagem SIP ilegível foi descartada", false},
    {"unhandeled request from ", "um pedido SIP que ninguém atende, de ", true},
    {"unhandeled response from ", "uma resposta SIP sem pedido, de ", true},
};

thread_local bool onStackThread = false;
thread_local std::string pendingLine;

void toTrace(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  if (text.empty()) return;
  for (const auto& saying : kSayings)
    if (text.starts_with(saying.libre)) {
      // What a stranger's garbage makes libre say: with the refusals.
      trace::refusal(kKind, kSource,
                     "pilha SIP: " + std::string(saying.ours) +
                         (saying.keepRest ? trace::peerText(text.substr(saying.libre.size()), kLine_bytes) : ""));
      return;
    }
  trace::limited(kKind, kSource, "pilha SIP (libre): " + trace::peerText(text, kLine_bytes));
}

void writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n <= 0) return;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

// stderr as every thread sees it: a stack thread's lines go to the trace, a line at a time.
ssize_t writeStderr(void*, const char* data, std::size_t size) {
  if (!onStackThread) {
    writeAll(STDERR_FILENO, data, size);
    return static_cast<ssize_t>(size);
  }
  pendingLine.append(data, size);
  for (std::size_t end; (end = pendingLine.find('\n')) != std::string::npos;) {
    toTrace(std::string_view(pendingLine).substr(0, end));
    pendingLine.erase(0, end + 1);
  }
  if (pendingLine.size() > 4 * kLine_bytes) {
    toTrace(pendingLine);
    pendingLine.clear();
  }
  return static_cast<ssize_t>(size);
}

void onDebugMessage(int, const char* text, std::size_t length, void*) {
  if (onStackThread)
    toTrace(std::string_view(text, length));
  else
    writeAll(STDERR_FILENO, text, length);
}

}  // namespace

void routeStackMessagesToTrace() {
  static std::once_flag once;
  std::call_once(once, [] {
    dbg_handler_set(onDebugMessage, nullptr);
    cookie_io_functions_t io{};
    io.write = writeStderr;
    // libre writes to the stderr stream itself; the stream is swapped, its descriptor stays.
    if (FILE* routed = fopencookie(nullptr, "w", io)) {
      setvbuf(routed, nullptr, _IONBF, 0);
      stderr = routed;
    }
  });
}

void markStackThread() { onStackThread = true; }

}  // namespace board::sip
