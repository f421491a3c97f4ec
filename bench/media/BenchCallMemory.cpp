// SPDX-License-Identifier: BSD-3-Clause
// What a recorded call's objects hold in memory, measured on the objects the board makes, each
// kind made N times and used as a call uses it, against the process's resident set and heap:
//  - the recording: a track on the board's writer, fed every 20 ms as the media thread feeds it
//    (both halves of each frame) and written to a real folder, looked at over its last second
//    (its memory comes and goes with its writes: the mean and the most);
//  - a SIP call's audio (SipCallAudio: its receive stage and packet buffers), fed and drained
//    of a little more than its timeline holds, as a second of a call does.
// The SIP thread's shared receive ring (RtpReceiver) is the thread's, not a call's: its size is
// printed as it is made. With --sip N, first the board itself with N SIP ports and N recorded
// calls, and the same unrecorded (SipBoardMemory.h).
// Usage: bench_call_memory [--calls N] [--seconds S] [--folder DIR] [--sip N]
// (DIR: where the recordings go, removed at the end; default a temporary folder).
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Machine.h"
#include "SipBoardMemory.h"
#include "audioio/RecordingWriter.h"
#include "sip/media/RtpReceiver.h"
#include "sip/media/SipCallAudio.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using board::kFrame_samples;
using board::Sample;

struct Options {
  int calls = 1000;
  int seconds = 4;
  fs::path folder;
  int sipCalls = 0;  // 0: no SIP board
};

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--calls" && hasValue)
      o.calls = std::max(1, std::atoi(argv[++i]));
    else if (arg == "--seconds" && hasValue)
      o.seconds = std::max(2, std::atoi(argv[++i]));
    else if (arg == "--folder" && hasValue)
      o.folder = argv[++i];
    else if (arg == "--sip" && hasValue)
      o.sipCalls = std::max(2, std::atoi(argv[++i]));
    else {
      std::fprintf(stderr, "usage: bench_call_memory [--calls N] [--seconds S] [--folder DIR] [--sip N]\n");
      std::exit(2);
    }
  }
  return o;
}

struct Memory {
  double heap = 0, resident = 0;
};
Memory now() { return {static_cast<double>(bench::heapInUse_bytes()), static_cast<double>(bench::resident_bytes())}; }

void print(const char* what, const Memory& before, const Memory& after, int n, const char* note = "") {
  std::printf("  %-44s heap %7.1f KiB   resident %7.1f KiB%s\n", what, (after.heap - before.heap) / n / 1024.0,
              (after.resident - before.resident) / n / 1024.0, note);
}

// A frame of a talking call: no two alike, so nothing is shared or compressed away.
std::array<Sample, kFrame_samples> frameOf(int call, int frame) {
  std::array<Sample, kFrame_samples> samples{};
  for (int i = 0; i < kFrame_samples; ++i) samples[i] = static_cast<Sample>((call * 7919 + frame * 131 + i) | 1);
  return samples;
}

void measureRecordings(const Options& o, const fs::path& folder) {
  using board::audioio::CallRecorder;
  using board::audioio::RecordingTrack;
  using board::audioio::RecordingWriter;
  std::printf("\n%d recorded calls for %d s, written to %s (%s)\n", o.calls, o.seconds, folder.c_str(),
              bench::loadAverage().c_str());
  RecordingWriter writer;
  const Memory before = now();
  std::vector<std::shared_ptr<RecordingTrack>> tracks;
  for (int c = 0; c < o.calls; ++c) {
    CallRecorder recorder;
    if (!recorder.open(folder, c + 1, std::chrono::system_clock::now())) {
      std::printf("  cannot record: %s\n", recorder.lastError().c_str());
      return;
    }
    tracks.push_back(writer.add(std::move(recorder), c + 1));
  }
  const Memory made = now();
  // As the media thread: every call's frame at each 20 ms tick.
  const int frames = o.seconds * 1000 / board::kFrame_ms;
  const int lookFrom = frames - 1000 / board::kFrame_ms;
  Memory sum, most;
  int looks = 0;
  auto tick = std::chrono::steady_clock::now();
  for (int f = 0; f < frames; ++f) {
    for (int c = 0; c < o.calls; ++c) {
      const auto heard = frameOf(c, f), sent = frameOf(-c, f);
      if (tracks[c]->pushHeard(heard)) tracks[c]->pushSent(sent);
    }
    if (f >= lookFrom && f % 5 == 0) {
      const Memory m = now();
      sum.heap += m.heap;
      sum.resident += m.resident;
      most.heap = std::max(most.heap, m.heap);
      most.resident = std::max(most.resident, m.resident);
      ++looks;
    }
    tick += std::chrono::milliseconds(board::kFrame_ms);
    std::this_thread::sleep_until(tick);
  }
  const Memory mean{sum.heap / looks, sum.resident / looks};
  print("a call's recording, as made:", before, made, o.calls);
  print("a call's recording, over its last second:", before, mean, o.calls, " (mean)");
  print("", before, most, o.calls, " (most)");
  for (auto& track : tracks) track->finish();
  writer.flush();
  // A port keeps its last call's track until its next call.
  print("a call's recording, once written and closed:", before, now(), o.calls);
  std::printf("  (sizeof RecordingTrack %zu bytes)\n", sizeof(RecordingTrack));
  for (const auto& track : tracks)
    if (!track->error().empty()) std::printf("  %s\n", track->error().c_str());
}

void measureSipCallAudio(const Options& o) {
  using board::sip::SipCallAudio;
  std::printf("\n%d SIP calls' audio (SipCallAudio), a second and a fifth of packets through each\n", o.calls);
  const Memory before = now();
  std::vector<std::unique_ptr<SipCallAudio>> calls;
  for (int c = 0; c < o.calls; ++c) {
    const int socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (socket < 0) {
      std::printf("  no socket for call %d\n", c);
      return;
    }
    calls.push_back(std::make_unique<SipCallAudio>(socket, static_cast<std::uint32_t>(c), board::sip::Codec::Pcma));
  }
  const Memory made = now();
  std::array<std::uint8_t, kFrame_samples> payload{};
  std::array<Sample, kFrame_samples> frame{};
  for (int f = 0; f < 60; ++f)
    for (auto& call : calls) {
      payload.fill(static_cast<std::uint8_t>(f * 3 + 1));
      call->deliver(1, static_cast<std::uint32_t>(f * kFrame_samples), payload);
      call->receiveFrame(frame);
    }
  const Memory used = now();
  print("a SIP call's audio, as made:", before, made, o.calls);
  print("a SIP call's audio, its timeline gone round:", before, used, o.calls);
  std::printf("  (sizeof SipCallAudio %zu bytes, its receive stage's timeline among them: %zu samples)\n",
              sizeof(SipCallAudio), board::sip::ReceiveBuffer::kSpan_samples);
}

}  // namespace

void printSipBoard(const Options& o) {
  std::printf("\nthe board with %d SIP ports, every port called and answered, its caller talking, for %d s\n",
              o.sipCalls, o.seconds);
  for (const bool recorded : {true, false}) {
    const auto m = bench::measureSipBoard(o.sipCalls, recorded, o.seconds);
    if (!m.ok) {
      std::printf("  %s: %s\n", recorded ? "recorded" : "not recorded", m.why.c_str());
      continue;
    }
    const double n = o.sipCalls;
    std::printf(
        "  %s (%d answered): an idle port heap %5.1f KiB resident %5.1f KiB; a call on top of it heap %5.1f KiB"
        " resident %5.1f KiB\n",
        recorded ? "recorded    " : "not recorded", m.answered, (m.heapIdle_kib - m.heapStart1_kib) / (n - 1),
        (m.idle_kib - m.start1_kib) / (n - 1), (m.heapCalls_kib - m.heapIdle_kib) / n, (m.calls_kib - m.idle_kib) / n);
  }
}

int main(int argc, char** argv) {
  const Options o = parse(argc, argv);
  std::printf("bench_call_memory: %d calls; load average %s\n", o.calls, bench::loadAverage().c_str());
  // Its processes are forked before this one has any thread.
  if (o.sipCalls > 0) printSipBoard(o);
  const bool temporary = o.folder.empty();
  const fs::path folder =
      temporary ? fs::temp_directory_path() / ("ktx-call-memory-" + std::to_string(::getpid())) : o.folder;
  measureSipCallAudio(o);
  measureRecordings(o, folder);
  std::printf(
      "\nshared by a SIP thread's calls (RtpReceiver, not per call): %u receive buffers of %u bytes, %.0f KiB\n",
      board::sip::RtpReceiver::kBuffers, board::sip::RtpReceiver::kBuffer_bytes,
      board::sip::RtpReceiver::kBuffers * board::sip::RtpReceiver::kBuffer_bytes / 1024.0);
  std::error_code ignored;
  if (temporary)
    fs::remove_all(folder, ignored);
  else
    for (const auto& file : fs::directory_iterator(folder, ignored))
      if (file.path().filename().string().rfind("porta", 0) == 0) fs::remove(file.path(), ignored);
  std::printf("load average now %s\n", bench::loadAverage().c_str());
  return 0;
}
