// SPDX-License-Identifier: BSD-3-Clause
// A long run of SIP calls against one started board, to show what thousands of calls leave
// behind: first many calls in sequence (default 10,000), then many at once (default 200) for a
// bounded time (default 60 s). Every call rings, is answered, hears speech from the built stock
// signals and sends keys as RFC 4733 events; the board records it as a user's board would.
//
// The callers (the in-process libre caller) run in a child process, so that what is measured
// is the board's process alone: its resident memory, the heap it holds in use, its open file
// descriptors and its threads, at the start, after a warm-up of one call on every port (a port
// keeps its last call's recording until its next call), after the calls in sequence and at the
// end; the calls that failed and the keys lost; and the board's CPU per call-second in each part.
//
//   bench_sip_soak [calls in sequence] [calls at once] [seconds at once]
#include <malloc.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CallerAgent.h"
#include "RingAnswerer.h"
#include "TestCall.h"
#include "driver/Board.h"
#include "support/Eventually.h"
#include "support/Ports.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr int kCallsPerAgent = 64;
constexpr int kKeyEvery_ms = 2000;  // at once, each call presses a key this often
constexpr int kKey_ms = 180;        // libre's shortest event
constexpr int kMaxPorts = 2048;

// --- what the two processes tell each other through their pipes ---

enum Step : char { kGo = 'G', kWarm = 'W', kSequenceDone = 'S', kAtOnce = 'C', kAtOnceDone = 'E' };

struct CallerReport {
  int sequenceCalls = 0;
  int sequenceFailed = 0;
  int sequenceKeysSent = 0;
  double sequenceCall_s = 0;
  int atOnceCalls = 0;
  int atOnceFailed = 0;
  int atOnceKeysSent = 0;
  double atOnceCall_s = 0;
};

void sendStep(int fd, Step step) { (void)!::write(fd, &step, 1); }

bool readAll(int fd, void* data, std::size_t size) {
  auto* at = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t n = ::read(fd, at, size);
    if (n <= 0) return false;
    at += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// --- the callers' process ---

bool heardSpeech(const ktx::sip_test::TestCall& call) {
  const auto heard = call.receivedAudio();
  return std::any_of(heard.begin(), heard.end(), [](std::int16_t s) { return s > 500 || s < -500; });
}

// One call from ringing to the caller's BYE; false when any step of it failed.
bool oneCall(ktx::sip_test::CallerAgent& agent, const std::string& uri, int key, double& call_s) {
  try {
    auto call = agent.call(uri);
    if (!call->waitEstablished(5s)) return false;
    const auto answered = std::chrono::steady_clock::now();
    call->sendTelephoneEvent(key, kKey_ms);
    const bool heard = testsupport::eventually([&] { return heardSpeech(*call); }, 3s);
    // The key's last packets and the BYE take different sockets: let the key land first.
    std::this_thread::sleep_for(60ms);
    call->hangUp();
    call_s += std::chrono::duration<double>(std::chrono::steady_clock::now() - answered).count();
    return heard;
  } catch (const std::exception&) {
    return false;
  }
}

void runCallers(int sipPort, int inSequence, int atOnce, int atOnce_s, int toBoard, int fromBoard) {
  Step step{};
  if (!readAll(fromBoard, &step, 1) || step != kGo) std::_Exit(1);
  const auto uriOf = [sipPort](int port) {
    return "sip:porta" + std::to_string(port) + "@127.0.0.1:" + std::to_string(sipPort);
  };
  CallerReport report;
  {
    ktx::sip_test::CallerAgent agent;
    for (int i = 0; i < inSequence; ++i) {
      const int port = i % atOnce + 1;
      if (!oneCall(agent, uriOf(port), i % 10, report.sequenceCall_s)) ++report.sequenceFailed;
      ++report.sequenceCalls;
      ++report.sequenceKeysSent;
      if (i + 1 == atOnce) sendStep(toBoard, kWarm);
      if ((i + 1) % 1000 == 0) std::fprintf(stderr, "  %d calls in sequence\n", i + 1);
    }
  }
  sendStep(toBoard, kSequenceDone);
  if (!readAll(fromBoard, &step, 1)) std::_Exit(1);  // the board has measured

  sendStep(toBoard, kAtOnce);
  std::vector<std::unique_ptr<ktx::sip_test::CallerAgent>> agents;
  for (int a = 0; a < (atOnce + kCallsPerAgent - 1) / kCallsPerAgent; ++a)
    agents.push_back(std::make_unique<ktx::sip_test::CallerAgent>());
  std::vector<std::unique_ptr<ktx::sip_test::TestCall>> calls;
  for (int p = 1; p <= atOnce; ++p)
    calls.push_back(agents[static_cast<std::size_t>((p - 1) / kCallsPerAgent)]->call(uriOf(p)));
  std::vector<char> up(static_cast<std::size_t>(atOnce), 0);
  for (int p = 0; p < atOnce; ++p)
    up[static_cast<std::size_t>(p)] = calls[static_cast<std::size_t>(p)]->waitEstablished(10s);
  const auto start = std::chrono::steady_clock::now();
  const auto until = start + std::chrono::seconds(atOnce_s);
  std::atomic<int> keys{0};
  std::vector<char> ok(up);
  std::vector<std::thread> talkers;
  for (int p = 0; p < atOnce; ++p)
    talkers.emplace_back([&, p] {
      auto& call = *calls[static_cast<std::size_t>(p)];
      if (!up[static_cast<std::size_t>(p)]) return;
      // A phone's own RTP between the keys: silence.
      const std::vector<std::int16_t> quiet(board::kSampleRate_hz * (kKeyEvery_ms - 240) / 1000, 0);
      try {
        for (int k = 0; std::chrono::steady_clock::now() < until; ++k) {
          call.sendTelephoneEvent(k % 10, kKey_ms);
          ++keys;
          call.sendAudio(quiet, true);
        }
        std::this_thread::sleep_for(60ms);
        if (!heardSpeech(call)) ok[static_cast<std::size_t>(p)] = 0;
        call.hangUp();
      } catch (const std::exception&) {
        ok[static_cast<std::size_t>(p)] = 0;
      }
    });
  for (auto& t : talkers) t.join();
  const double elapsed_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  report.atOnceCalls = atOnce;
  report.atOnceFailed = static_cast<int>(std::count(ok.begin(), ok.end(), 0));
  report.atOnceKeysSent = keys;
  report.atOnceCall_s = elapsed_s * static_cast<double>(std::count(up.begin(), up.end(), 1));
  calls.clear();
  agents.clear();
  sendStep(toBoard, kAtOnceDone);
  (void)!::write(toBoard, &report, sizeof report);
  std::_Exit(0);
}

// --- the board's process ---

struct Figures {
  long rss_kb = 0;
  long heapInUse_kb = 0;
  int descriptors = 0;
  int threads = 0;
};

long statusField(const char* name) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind(name, 0) == 0) return std::atol(line.c_str() + std::string(name).size());
  return -1;
}

// One figure of glibc's summary over all its arenas, the last <tag type="type" ... size="N"/>.
long mallocSummary(const std::string& text, const std::string& tag, const std::string& type) {
  const auto at = text.rfind("<" + tag + " type=\"" + type + "\"");
  const auto size = at == std::string::npos ? std::string::npos : text.find("size=\"", at);
  return size == std::string::npos ? 0 : std::atol(text.c_str() + size + 6);
}

// What the heap holds for live allocations, every thread's arena counted.
long heapInUse_bytes() {
  char* buffer = nullptr;
  std::size_t length = 0;
  FILE* out = ::open_memstream(&buffer, &length);
  if (!out) return -1;
  ::malloc_info(0, out);
  std::fclose(out);
  const std::string text(buffer, length);
  std::free(buffer);
  return mallocSummary(text, "system", "current") - mallocSummary(text, "total", "fast") -
         mallocSummary(text, "total", "rest") + mallocSummary(text, "total", "mmap");
}

Figures measure() {
  Figures f;
  f.rss_kb = statusField("VmRSS:");
  f.threads = static_cast<int>(statusField("Threads:"));
  f.heapInUse_kb = heapInUse_bytes() / 1024;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++f.descriptors;
  return f;
}

double cpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

void print(const char* when, const Figures& f) {
  std::printf("  %-28s RSS %8ld kB   heap in use %8ld kB   descriptors %5d   threads %3d\n", when, f.rss_kb,
              f.heapInUse_kb, f.descriptors, f.threads);
}

// Waits until every port is on hook again and what libre and the recorder hold for ended calls
// is let go.
void settle(board::driver::Board& b, int ports) {
  for (int i = 0; i < 500; ++i) {
    bool idle = true;
    for (int p = 1; p <= ports; ++p) idle = idle && b.lines()->line(p).state() == board::line::HookState::OnHook;
    if (idle) break;
    std::this_thread::sleep_for(10ms);
  }
  std::this_thread::sleep_for(2s);
  b.flushRecordings();
}

}  // namespace

int main(int argc, char** argv) {
  const int inSequence = argc > 1 ? std::atoi(argv[1]) : 10000;
  const int atOnce = std::clamp(argc > 2 ? std::atoi(argv[2]) : 200, 1, kMaxPorts);
  const int atOnce_s = argc > 3 ? std::atoi(argv[3]) : 60;
  const fs::path root = fs::temp_directory_path() / ("ktx-bench-soak-" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "config" / "kantorix4");
  const int sipPort = testsupport::freeLoopbackPort();
  std::ofstream(root / "config" / "kantorix4" / "kantorix4.conf")
      << "[placa]\nportas = " << atOnce << "\nlinha = sip\n[sip]\nporta = " << sipPort << "\nrtp = 20000-29999\n"
      << "[gravacao]\nativa = " << (std::getenv("KTX_BENCH_NO_RECORDING") ? "nao" : "sim") << "\n";
  ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
  ::setenv("XDG_STATE_HOME", (root / "state").c_str(), 1);

  // Before any thread: the callers get a process of their own.
  int toBoard[2], fromBoard[2];
  if (::pipe(toBoard) != 0 || ::pipe(fromBoard) != 0) return 1;
  const pid_t callers = ::fork();
  if (callers == 0) {
    ::close(toBoard[0]);
    ::close(fromBoard[1]);
    runCallers(sipPort, inSequence, atOnce, atOnce_s, toBoard[1], fromBoard[0]);
  }
  ::close(toBoard[1]);
  ::close(fromBoard[0]);

  auto env = board::driver::BoardEnvironment::standard();
  env.makeSoundOutput = [] { return std::shared_ptr<board::audioio::SoundOutput>(); };
  env.farEndSocket.clear();
  // Each answered call speaks: a short number in sequence, a long one at once. The port's last
  // call is over when it rings again: its recording can go, as a user would clear old ones.
  std::atomic<bool> speakLong{false};
  std::filesystem::path last;
  bench::RingAnswerer answerer(
      {.before = [&](board::driver::Board& board, int port) { last = board.recordingPath(port); },
       .answered =
           [&](board::driver::Board& board, int port) {
             std::error_code ignored;
             if (!last.empty()) fs::remove(last, ignored);
             const std::u16string value = speakLong ? std::u16string(400, u'7') : u"1";
             board.play(board::driver::SpeechKind::Number, port, value, u"", u"", 0);
           }});
  board::driver::Board b(answerer, env);
  b.loadState({std::string(KTX_BENCH_STOCKSIGS) + "/", root.string()});
  if (b.startDriver() != board::driver::ResultCode::Ok) {
    std::fprintf(stderr, "start: %s\n",
                 b.describeError(board::driver::toInt(board::driver::ResultCode::LineFailure)).c_str());
    ::kill(callers, SIGKILL);
    return 1;
  }
  answerer.serve(b);
  std::printf("%d calls in sequence, then %d at once for %d s; %s\n", inSequence, atOnce, atOnce_s,
              std::getenv("KTX_BENCH_NO_RECORDING") ? "not recorded" : "recorded");
  const Figures atStart = measure();
  print("at the start", atStart);
  std::fflush(stdout);

  double cpuBefore = cpuSeconds();
  sendStep(fromBoard[1], kGo);
  Step step{};
  Figures warm{}, sequenceEnd{};
  double sequenceCpu_s = 0, atOnceCpu_s = 0;
  int sequenceKeys = 0;
  CallerReport report;
  while (readAll(toBoard[0], &step, 1)) {
    if (step == kWarm) {
      warm = measure();
      print("after the warm-up calls", warm);
    } else if (step == kSequenceDone) {
      sequenceCpu_s = cpuSeconds() - cpuBefore;
      settle(b, atOnce);
      sequenceKeys = answerer.keys;
      sequenceEnd = measure();
      print("after the calls in sequence", sequenceEnd);
      std::fflush(stdout);
      sendStep(fromBoard[1], kGo);
    } else if (step == kAtOnce) {
      speakLong = true;
      cpuBefore = cpuSeconds();
    } else if (step == kAtOnceDone) {
      atOnceCpu_s = cpuSeconds() - cpuBefore;
      readAll(toBoard[0], &report, sizeof report);
      break;
    }
  }
  ::waitpid(callers, nullptr, 0);
  settle(b, atOnce);
  const Figures atEnd = measure();
  print("at the end", atEnd);
  const int atOnceKeys = answerer.keys - sequenceKeys;
  std::printf("  growth, warm-up to end:      RSS %+ld kB   heap in use %+ld kB   descriptors %+d   threads %+d\n",
              atEnd.rss_kb - warm.rss_kb, atEnd.heapInUse_kb - warm.heapInUse_kb, atEnd.descriptors - warm.descriptors,
              atEnd.threads - warm.threads);
  std::printf("  growth, start to end:        RSS %+ld kB   heap in use %+ld kB   descriptors %+d   threads %+d\n",
              atEnd.rss_kb - atStart.rss_kb, atEnd.heapInUse_kb - atStart.heapInUse_kb,
              atEnd.descriptors - atStart.descriptors, atEnd.threads - atStart.threads);
  std::printf("  in sequence: %d calls, %d failed, keys %d sent / %d heard, board CPU %.3f ms per call-second\n",
              report.sequenceCalls, report.sequenceFailed, report.sequenceKeysSent, sequenceKeys,
              report.sequenceCall_s > 0 ? 1000.0 * sequenceCpu_s / report.sequenceCall_s : 0.0);
  std::printf("  at once:     %d calls, %d failed, keys %d sent / %d heard, board CPU %.3f ms per call-second\n",
              report.atOnceCalls, report.atOnceFailed, report.atOnceKeysSent, atOnceKeys,
              report.atOnceCall_s > 0 ? 1000.0 * atOnceCpu_s / report.atOnceCall_s : 0.0);
  answerer.stop();
  b.stopDriver();
  const Figures stopped = measure();
  print("after the stop", stopped);
  fs::remove_all(root);
  return 0;
}
