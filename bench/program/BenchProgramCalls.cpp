// SPDX-License-Identifier: BSD-3-Clause
// N SIP calls against the real program: playlist, as built, in a virtual X server of its own
// (Xvfb), its board started and every call answered through the window's own buttons by a driver
// preloaded into it (AnswerDriver.cpp), each call recorded and told to speak. The callers are
// bench_sip_calls's (CallerSide.h), in this process on their own cores; the program runs on the
// board's cores (as taskset would put it), each media thread on one of them in turn as
// bench_sip_calls pins its board. Over the seconds every call talks and presses its keys, the
// program's CPU is read from /proc/PID/stat (the whole process) and /proc/PID/task/*/stat (each
// thread), its VmRSS from /proc/PID/status; the keys are those the trace says the program was
// told of; the kernel's per-packet floor is measured after the calls, in the same run. The figures
// are printed as bench_sip_calls prints them (CallsReport.h). See kUsage.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "CallerAgent.h"
#include "CallsOptions.h"
#include "CallsReport.h"
#include "ChildProcess.h"
#include "TestCall.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* kUsage =
    "usage: bench_program_calls [options] [N ...]     N: calls at once (default 100 250 500)\n"
    "  --board-cores LIST   the program's CPUs, e.g. 14 or 11-14 (default 2)\n"
    "  --caller-cores LIST  the callers', the floor's far end and Xvfb's (default 3-12)\n"
    "  --media-threads N    the board's media threads, [placa] nucleos (default: one per board core)\n"
    "  --sip-port PORT      the board's SIP port on 127.0.0.1 (default 15741)\n"
    "  --rtp FIRST-LAST     the board's RTP ports (default 4000-13999, apart from the callers')\n"
    "  --rtp-io WAY         [sip] rtp_io_uring: uring or per-packet (default: the board's default)\n"
    "  --no-recording       calls not recorded\n"
    "  --program PATH       the program (default: the build's playlist)\n"
    "  --driver PATH        the answering driver preloaded into it (default: the build's)\n"
    "  --keep               leave the run's folder (configuration, trace, recordings, the program's output)\n"
    "  --help               this text\n"
    "Needs Xvfb. CPUs must be among those this process may use.\n";

struct Options : bench::CallsOptions {
  Options() { sipPort = 15741; }
  bool keep = false;
  std::string program = KTX_BENCH_PROGRAM;
  std::string driver = KTX_BENCH_DRIVER;
};

[[noreturn]] void usage(int code, const std::string& problem = {}) {
  if (!problem.empty()) std::fprintf(stderr, "bench_program_calls: %s\n", problem.c_str());
  std::fputs(kUsage, code == 0 ? stdout : stderr);
  std::exit(code);
}

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") usage(0);
    if (arg == "--keep") {
      o.keep = true;
      continue;
    }
    if ((arg == "--program" || arg == "--driver") && i + 1 < argc) {
      (arg == "--program" ? o.program : o.driver) = argv[++i];
      continue;
    }
    std::string problem;
    if (!bench::takeCallsOption(o, i, argc, argv, problem)) usage(2, "not understood: " + arg);
    if (!problem.empty()) usage(2, problem);
  }
  if (const std::string problem = bench::settleCallsOptions(o); !problem.empty()) usage(2, problem);
  for (const auto& path : {o.program, o.driver})
    if (!fs::exists(path)) usage(2, path + " is not there: build it first");
  return o;
}

cpu_set_t setOf(const std::vector<int>& cpus) {
  cpu_set_t set;
  CPU_ZERO(&set);
  for (int cpu : cpus) CPU_SET(cpu, &set);
  return set;
}

// Xvfb on a display it picks itself, said through -displayfd.
struct VirtualScreen {
  pid_t pid = -1;
  std::string display;

  VirtualScreen(const std::vector<int>& cpus, const fs::path& folder) {
    int said[2];
    if (::pipe2(said, O_CLOEXEC) != 0) return;
    pid = bench::spawn(
        {"/usr/bin/Xvfb", "-displayfd", std::to_string(said[1]), "-nolisten", "tcp", "-screen", "0", "1280x800x24"},
        bench::environmentWith({}), cpus, folder / "xvfb.log", {said[1]});
    ::close(said[1]);
    char number[16] = {};
    const ssize_t n = ::read(said[0], number, sizeof number - 1);
    ::close(said[0]);
    if (n > 0) display = ":" + std::string(number, static_cast<std::size_t>(n)).substr(0, std::strcspn(number, "\n"));
  }
  ~VirtualScreen() { bench::endChild(pid); }
};

// As bench_sip_calls pins its board: each media thread on a core of its own in turn, the others on
// the cores after the media threads' (all of them when there are none left).
void pinProgram(pid_t pid, const std::vector<int>& cores, bench::CallsFigures& figures) {
  const auto threads = bench::processTime(pid).threads;
  std::size_t media = 0;
  for (const auto& t : threads) media += t.name == "ktx-media" ? 1 : 0;
  const std::vector<int> others =
      cores.size() > media ? std::vector<int>(cores.begin() + static_cast<std::ptrdiff_t>(media), cores.end()) : cores;
  std::size_t next = 0;
  for (const auto& t : threads) {
    const bool isMedia = t.name == "ktx-media";
    const cpu_set_t set = setOf(isMedia ? std::vector<int>{cores[next++ % cores.size()]} : others);
    (void)::sched_setaffinity(t.tid, sizeof set, &set);
    if (!isMedia) continue;
    ++figures.mediaThreads;
    if (::sched_getscheduler(t.tid) == SCHED_FIFO) ++figures.realTimeMediaThreads;
  }
}

// "porta 3 [a84b4c76e667 127.0.0.1:5062/UDP]: tecla 5 informada ao programa", port by port, from
// the trace's folder: the files it rotated to first (placa.3.log is the oldest), placa.log last.
std::map<int, std::vector<int>> keysInTrace(const fs::path& folder) {
  static const std::regex line(R"(porta (\d+)( \[[^\]]*\])?: tecla (\d) informada ao programa)");
  std::map<int, std::vector<int>> keys;
  for (const char* name : {"placa.3.log", "placa.2.log", "placa.1.log", "placa.log"}) {
    std::ifstream in(folder / name);
    std::smatch m;
    for (std::string text; std::getline(in, text);)
      if (std::regex_search(text, m, line)) keys[std::stoi(m[1])].push_back(std::stoi(m[3]));
  }
  return keys;
}

std::size_t keyCount(const std::map<int, std::vector<int>>& keys) {
  std::size_t count = 0;
  for (const auto& [port, pressed] : keys) count += pressed.size();
  return count;
}

std::optional<bench::CallsFigures> run(int n, const fs::path& root, const std::string& display, const Options& o) {
  bench::CallsFigures figures;
  figures.calls = n;
  const fs::path home = root / "home", config = root / "config", state = root / "state", runtime = root / "run";
  fs::create_directories(config / "kantorix4");
  fs::create_directories(home);
  fs::create_directories(runtime);
  fs::permissions(runtime, fs::perms::owner_all);
  std::ofstream(config / "kantorix4" / "kantorix4.conf")
      << "[placa]\nportas = " << n << "\nnucleos = " << o.mediaThreads << "\nlinha = sip\n[sip]\nporta = " << o.sipPort
      << "\nrtp = " << o.rtp << "\n"
      << (o.rtpIo.empty() ? "" : "rtp_io_uring = " + o.rtpIo + "\n")
      << "[gravacao]\nativa = " << (o.recording ? "sim" : "nao") << "\n";

  bench::LineChannel driver;
  const pid_t program =
      bench::spawn({o.program},
                   bench::environmentWith({{"HOME", home},
                                           {"XDG_CONFIG_HOME", config},
                                           {"XDG_STATE_HOME", state},
                                           {"XDG_RUNTIME_DIR", runtime},
                                           {"DISPLAY", display},
                                           {"LD_PRELOAD", o.driver},
                                           {"KTX_BENCH_COMMANDS", std::to_string(driver.theirCommands())},
                                           {"KTX_BENCH_REPLIES", std::to_string(driver.theirReplies())}}),
                   o.boardCores, root / "program.log", driver.theirs());
  driver.handedOver();
  const auto ended = [&] { bench::endChild(program); };
  const auto started = driver.next();
  if (!started || *started != "iniciada") {
    std::fprintf(stderr, "the program's board did not start: %s\n", started ? started->c_str() : "(the program ended)");
    std::ifstream log(root / "program.log");
    std::fprintf(stderr, "%s\n", std::string((std::istreambuf_iterator<char>(log)), {}).c_str());
    ended();
    return std::nullopt;
  }
  pinProgram(program, o.boardCores, figures);
  std::this_thread::sleep_for(500ms);  // the start's work done, its memory touched
  figures.idleResident_kib = bench::residentKib(program);

  const cpu_set_t callers = setOf(o.callerCores);
  ::sched_setaffinity(0, sizeof callers, &callers);
  std::vector<std::unique_ptr<ktx::sip_test::CallerAgent>> agents;
  for (int a = 0; a < (n + bench::kCallsPerAgent - 1) / bench::kCallsPerAgent; ++a)
    agents.push_back(std::make_unique<ktx::sip_test::CallerAgent>());
  std::vector<std::unique_ptr<ktx::sip_test::TestCall>> calls;
  const auto placed = std::chrono::steady_clock::now();
  for (int p = 1; p <= n; ++p)
    calls.push_back(agents[static_cast<std::size_t>((p - 1) / bench::kCallsPerAgent)]->call(
        "sip:porta" + std::to_string(p) + "@127.0.0.1:" + std::to_string(o.sipPort)));
  for (int p = 1; p <= n; ++p) {
    auto& call = calls[static_cast<std::size_t>(p - 1)];
    if (!call->waitForStatus(180, 10s)) continue;
    driver.say("atender " + std::to_string(p));
    const auto answer = driver.next();
    if (!answer) break;
    if (answer->rfind("atendida", 0) != 0) std::fprintf(stderr, "port %d: %s\n", p, answer->c_str());
    if (call->waitEstablished(5s)) ++figures.answered;
  }

  figures.answering_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - placed).count();

  // Measured from here: every call hears speech, sends its audio and its keys.
  std::atomic<bool> talking{true};
  std::atomic<long> most_kib{0};
  std::thread memory([&] {
    while (talking) {
      most_kib = std::max(most_kib.load(), bench::residentKib(program));
      std::this_thread::sleep_for(250ms);
    }
  });
  const auto before = bench::processTime(program);
  const auto start = std::chrono::steady_clock::now();
  const int failures = bench::talkAndPressKeys(calls);
  const auto after = bench::processTime(program);
  const double window_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  talking = false;
  memory.join();
  figures.callsResident_kib = most_kib;
  figures.cpuPerCallSecond_ms = 1000.0 * (after.process_s - before.process_s) / (window_s * n);
  figures.threads = bench::threadShares(before, after, window_s, n);
  figures.timings = bench::callerTimings(calls, start);

  // The trace is written by a thread of its own: its key lines may come a moment later.
  const fs::path trace = state / "kantorix4";
  const auto wanted = static_cast<std::size_t>(figures.answered * bench::kKeysPerCall);
  for (int waited = 0; waited < 40 && keyCount(keysInTrace(trace)) < wanted; ++waited)
    std::this_thread::sleep_for(50ms);
  figures.keysLost = bench::keysLost(keysInTrace(trace), n) + failures * bench::kKeysPerCall;

  calls.clear();
  agents.clear();
  driver.say("finalizar");
  (void)driver.next();
  ended();
  bench::measureFloors(n, o.boardCores, o.mediaThreads, o.callerCores, figures);
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = parse(argc, argv);
  ::signal(SIGPIPE, SIG_IGN);  // a program that died is told by its closed pipe, not by this process's end
  const fs::path root = fs::temp_directory_path() / ("ktx-bench-program-" + std::to_string(::getpid()));
  fs::create_directories(root);
  std::optional<VirtualScreen> screen(std::in_place, o.callerCores, root);
  if (screen->display.empty()) {
    std::fprintf(stderr, "bench_program_calls: Xvfb did not start (%s)\n", (root / "xvfb.log").c_str());
    return 1;
  }
  std::printf(
      "%s on CPU %s with %d media thread(s), under Xvfb %s; callers on CPU %s; SIP port %d, RTP %s, recording %s\n",
      o.program.c_str(), bench::cpuList(o.boardCores).c_str(), o.mediaThreads, screen->display.c_str(),
      bench::cpuList(o.callerCores).c_str(), o.sipPort, o.rtp.c_str(), o.recording ? "on" : "off");
  bench::printLegend("the program's whole process, every call answered in its window and recorded");
  bench::printHeader();
  int code = 0;
  for (int n : o.sizes) {
    const fs::path folder = root / std::to_string(n);
    fs::remove_all(folder);
    std::printf("%s\n", bench::uptimeLine().c_str());
    const auto figures = run(n, folder, screen->display, o);
    if (!figures) {
      code = 1;
      continue;
    }
    bench::printRow(*figures);
    bench::printDetails(*figures);
    std::fflush(stdout);
  }
  screen.reset();
  if (o.keep)
    std::printf("the run's folder: %s\n", root.c_str());
  else
    fs::remove_all(root);
  return code;
}
