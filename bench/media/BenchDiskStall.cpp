// SPDX-License-Identifier: BSD-3-Clause
// Call recordings while their disk stops taking writes: the board as the product builds it
// (simulated lines, a talking caller on every port, real clocks) records onto a folder of a
// real file system, which the bench freezes (FIFREEZE, as fsfreeze does: every write waits)
// part way through the calls and thaws again. Reported: how long each recording is against its
// call, the audio each call lost (frames of silence on both channels), the trace's lines about
// lost spans, and the process's memory while the disk was frozen.
// Usage: bench_disk_stall --recordings DIR [--ports N] [--seconds N] [--freeze-at S]
//                         [--freeze-for S] [--espera S]
// DIR must lie on a file system that can be frozen (ext4, xfs; not tmpfs), and freezing needs
// root. Everything else of the board lies in a temporary folder, removed at the end.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "../../tests/support/WavFiles.h"
#include "LoadedBoard.h"
#include "driver/BoardConfig.h"

namespace {

struct Options {
  std::filesystem::path recordings;
  int ports = 100;
  int seconds = 12;
  int freezeAt_s = 2;
  int freezeFor_s = 3;
  int espera_s = 0;  // 0: the board's default
};

long residentKib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

// Frames silent on both channels once the call has been heard: what the recording lost, as the
// board fills it in (a call's first frames may be silent on their own).
std::size_t silentFrames(const board::Pcm& left, const board::Pcm& right) {
  std::size_t silent = 0;
  bool heard = false;
  for (std::size_t at = 0; at + board::kFrame_samples <= std::min(left.size(), right.size());
       at += board::kFrame_samples) {
    const auto quiet = [&](const board::Pcm& channel) {
      return std::all_of(channel.begin() + static_cast<long>(at),
                         channel.begin() + static_cast<long>(at + board::kFrame_samples),
                         [](board::Sample s) { return s == 0; });
    };
    const bool both = quiet(left) && quiet(right);
    heard = heard || !both;
    if (heard && both) ++silent;
  }
  return silent;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--recordings" && hasValue)
      o.recordings = argv[++i];
    else if (arg == "--ports" && hasValue)
      o.ports = std::atoi(argv[++i]);
    else if (arg == "--seconds" && hasValue)
      o.seconds = std::atoi(argv[++i]);
    else if (arg == "--freeze-at" && hasValue)
      o.freezeAt_s = std::atoi(argv[++i]);
    else if (arg == "--freeze-for" && hasValue)
      o.freezeFor_s = std::atoi(argv[++i]);
    else if (arg == "--espera" && hasValue)
      o.espera_s = std::atoi(argv[++i]);
    else {
      std::fprintf(stderr,
                   "usage: bench_disk_stall --recordings DIR [--ports N] [--seconds N] [--freeze-at S] "
                   "[--freeze-for S] [--espera S]\n");
      return 2;
    }
  }
  if (o.recordings.empty() || o.freezeAt_s + o.freezeFor_s >= o.seconds) {
    std::fprintf(stderr, "bench_disk_stall: --recordings is needed, and the freeze must end before the calls\n");
    return 2;
  }
  std::filesystem::create_directories(o.recordings);
  const int folder = ::open(o.recordings.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0 || ::ioctl(folder, FIFREEZE, 0) != 0 || ::ioctl(folder, FITHAW, 0) != 0) {
    std::fprintf(stderr, "bench_disk_stall: %s cannot be frozen here (%s): it needs root and ext4 or xfs\n",
                 o.recordings.c_str(), std::strerror(errno));
    return 2;
  }

  bench::LoadedBoard loaded(o.recordings);
  std::string why;
  const std::string settings = o.espera_s > 0 ? "espera_disco = " + std::to_string(o.espera_s) + "\n" : "";
  if (!loaded.start(o.ports, 1, std::make_shared<bench::FrameLog>(0, std::vector<int>()), why, settings)) {
    std::fprintf(stderr, "bench_disk_stall: the board did not start: %s\n", why.c_str());
    return 1;
  }
  loaded.answerAll();
  loaded.startCallers({"talking", bench::CallerSound::Talking, false});
  loaded.speak(50);
  const auto begin = std::chrono::steady_clock::now();
  std::this_thread::sleep_until(begin + std::chrono::seconds(o.freezeAt_s));
  const long before_kib = residentKib();
  ::ioctl(folder, FIFREEZE, 0);
  std::this_thread::sleep_for(std::chrono::seconds(o.freezeFor_s));
  const long frozen_kib = residentKib();
  ::ioctl(folder, FITHAW, 0);
  ::close(folder);
  std::this_thread::sleep_until(begin + std::chrono::seconds(o.seconds));

  auto& board = loaded.board();
  std::vector<std::uint64_t> callFrames;
  for (int port = 1; port <= o.ports; ++port) {
    const auto session = board.lines()->line(port).session();
    callFrames.push_back(session ? session->framesSent() : 0);
    board.releaseLine(port);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the lines let the calls go
  board.flushRecordings();

  int timeKept = 0;
  std::vector<double> lost_s;
  for (int port = 1; port <= o.ports; ++port) {
    const auto file = board.recordingPath(port);
    const board::Pcm left = testsupport::readWav(file, 0), right = testsupport::readWav(file, 1);
    const auto frames = left.size() / board::kFrame_samples;
    // Hung up between two frames: a frame either way.
    if (frames + 1 >= callFrames[static_cast<std::size_t>(port - 1)] &&
        frames <= callFrames[static_cast<std::size_t>(port - 1)] + 1)
      ++timeKept;
    lost_s.push_back(static_cast<double>(silentFrames(left, right)) * board::kFrame_ms / 1000.0);
  }
  loaded.stop();
  std::ifstream trace(board::driver::defaultTraceFile());
  const std::string text((std::istreambuf_iterator<char>(trace)), std::istreambuf_iterator<char>());
  const std::regex lostLine("gravação da porta [0-9]+ perdeu ([0-9]+),([0-9]+) s a partir de");
  int lostLines = 0;
  double tracedLost_s = 0;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), lostLine); it != std::sregex_iterator(); ++it) {
    ++lostLines;
    tracedLost_s += std::stod((*it)[1].str() + "." + (*it)[2].str());
  }
  std::sort(lost_s.begin(), lost_s.end());
  double fileLost_s = 0;
  for (double s : lost_s) fileLost_s += s;
  std::printf("%d calls of %d s, the disk frozen %d s from second %d; [gravacao] espera_disco = %s\n", o.ports,
              o.seconds, o.freezeFor_s, o.freezeAt_s, o.espera_s > 0 ? std::to_string(o.espera_s).c_str() : "padrão");
  std::printf("  recordings as long as their calls (within a frame): %d of %d\n", timeKept, o.ports);
  std::printf("  audio lost a call: min %.2f s, median %.2f s, max %.2f s (silent frames in the files)\n",
              lost_s.front(), lost_s[lost_s.size() / 2], lost_s.back());
  std::printf("  trace: %d lines of lost spans, %.2f s in all; the files hold %.2f s of silence in all\n", lostLines,
              tracedLost_s, fileLost_s);
  std::printf("  resident memory: %ld KiB before the freeze, %ld KiB at its end (%+ld KiB)\n", before_kib, frozen_kib,
              frozen_kib - before_kib);
  return timeKept == o.ports ? 0 : 1;
}
