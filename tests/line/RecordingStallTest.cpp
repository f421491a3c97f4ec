// SPDX-License-Identifier: BSD-3-Clause
// Two calls recorded while the test holds their disk: stalled (each write waits) or full (each
// write fails), for a while, then well again. Within the memory bound nothing is lost; past it
// the lost span is silence in the file, told once to the operator and per call in the trace
// with its length and call time, and every file keeps its call's time frame for frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <regex>

#include "../support/TempFolder.h"
#include "../support/WavFiles.h"
#include "TalkingCall.h"
#include "audioio/RecordingHealth.h"
#include "audioio/RecordingWriter.h"
#include "media/SteppedClock.h"

namespace fs = std::filesystem;
using namespace board;
using namespace board::audioio;

namespace {

// The disk the writer writes to, as the test holds it.
class HeldDisk {
 public:
  int beforeWrite() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !stalled_; });
    return full_ ? ENOSPC : 0;
  }
  void stall(bool on) { set(stalled_, on); }
  void fill(bool on) { set(full_, on); }

 private:
  void set(bool& what, bool on) {
    {
      std::lock_guard lock(mutex_);
      what = on;
    }
    changed_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  bool stalled_ = false;
  bool full_ = false;
};

struct Told {
  std::mutex mutex;
  std::vector<std::string> warnings, notices, trace;
  RecordingHealth::Tells tells() {
    auto into = [this](std::vector<std::string>& list) {
      return [this, &list](const std::string& text) {
        std::lock_guard lock(mutex);
        list.push_back(text);
      };
    };
    return {into(warnings), into(notices), into(trace), into(trace)};
  }
  std::size_t count(const std::vector<std::string>& list, const std::string& part) {
    std::lock_guard lock(mutex);
    return static_cast<std::size_t>(
        std::count_if(list.begin(), list.end(), [&](const auto& t) { return t.find(part) != std::string::npos; }));
  }
};

struct Span {
  std::size_t from_frames = 0, frames = 0;
};

// The file against what the call said: the same length, every frame where it was said, or
// silence on both channels; the lost spans found.
std::vector<Span> lostSpans(const fs::path& file, const TalkingCall& call) {
  const Pcm sent = testsupport::readWav(file, 0), heard = testsupport::readWav(file, 1);
  EXPECT_EQ(sent.size(), call.sent.size()) << "the file keeps the call's time";
  std::vector<Span> spans;
  for (std::size_t f = 0; f * kFrame_samples < std::min(sent.size(), call.sent.size()); ++f) {
    const auto at = static_cast<std::ptrdiff_t>(f * kFrame_samples);
    const auto end = at + kFrame_samples;
    const bool same = std::equal(sent.begin() + at, sent.begin() + end, call.sent.begin() + at) &&
                      std::equal(heard.begin() + at, heard.begin() + end, call.heard.begin() + at);
    const bool silent = std::all_of(sent.begin() + at, sent.begin() + end, [](Sample s) { return s == 0; }) &&
                        std::all_of(heard.begin() + at, heard.begin() + end, [](Sample s) { return s == 0; });
    EXPECT_TRUE(same || silent) << "frame " << f << " is neither the call's nor silence";
    if (same) continue;
    if (!spans.empty() && spans.back().from_frames + spans.back().frames == f)
      ++spans.back().frames;
    else
      spans.push_back({f, 1});
  }
  return spans;
}

struct Stall {
  const char* name;
  int held_s;  // how long the disk is held
  bool full;   // full (writes fail) rather than stalled (writes wait)
  int perCall_s;
  std::size_t total_bytes;
  bool loses;
};

void PrintTo(const Stall& stall, std::ostream* out) { *out << stall.name; }

constexpr std::size_t kPlenty_bytes = 64 << 20;
// Two seconds of one call, for both calls together.
constexpr std::size_t kTwoSeconds_bytes = 100 * kFrame_samples * CallRecorder::kFrame_bytes;

class RecordingStall : public ::testing::TestWithParam<Stall> {};

TEST_P(RecordingStall, LosesNothingWithinTheBoundAndPastItSilenceTheTraceNames) {
  const Stall& stall = GetParam();
  testsupport::TempFolder temp("ktx-stall");
  HeldDisk disk;
  Told told;
  RecordingHealth health(told.tells());
  health.useFolder(temp.path(), stall.perCall_s);
  auto pace = std::make_unique<media::SteppedClock>();
  auto* passes = pace.get();
  std::shared_ptr<RecordingTrack> tracks[2];
  std::unique_ptr<TalkingCall> talks[2];
  std::size_t heldMost_bytes = 0;
  {
    RecordingWriter writer(std::move(pace), &health, [&] { return disk.beforeWrite(); });
    writer.setBounds({.perCall_frames = static_cast<std::size_t>(stall.perCall_s) * 1000 / kFrame_ms,
                      .total_bytes = stall.total_bytes});
    for (int c = 0; c < 2; ++c) {
      CallRecorder recorder;
      ASSERT_TRUE(recorder.open(temp.path(), c + 1, std::chrono::system_clock::now()));
      tracks[c] = writer.add(std::move(recorder), c + 1);
      talks[c] = std::make_unique<TalkingCall>(*tracks[c]);
    }
    bool held = false;
    // A pass every 2.5 frames, as the writer's 50 ms in real time; the disk's own pass is
    // waited for only while the disk does not hold it.
    const auto talk = [&](int seconds) {
      for (int f = 1; f <= seconds * 1000 / kFrame_ms; ++f) {
        for (auto& call : talks) ASSERT_TRUE(call->frame());
        if (f % 5 != 2 && f % 5 != 0) continue;
        ASSERT_TRUE(passes->step(1));
        if (!held || stall.full) writer.waitForDisk();
        heldMost_bytes = std::max(heldMost_bytes, writer.heldBytes());
      }
    };
    talk(1);
    held = true;
    stall.full ? disk.fill(true) : disk.stall(true);
    talk(stall.held_s);
    held = false;
    stall.full ? disk.fill(false) : disk.stall(false);
    talk(2);
    for (auto& track : tracks) track->finish();
    writer.flush();
  }
  EXPECT_LE(heldMost_bytes, stall.total_bytes);
  for (int c = 0; c < 2; ++c) {
    const auto spans = lostSpans(tracks[c]->path(), *talks[c]);
    const std::string port = "porta " + std::to_string(c + 1);
    if (!stall.loses) {
      EXPECT_TRUE(spans.empty()) << port << " lost " << spans.size() << " spans";
      continue;
    }
    ASSERT_EQ(spans.size(), 1u) << port;
    const Span lost = spans.front();
    // The span the trace names is the one in the file, to the hundredth of a second.
    const std::string line = "gravação da " + port + " perdeu " + RecordingHealth::seconds(lost.frames) +
                             " s a partir de " + RecordingHealth::callTime(lost.from_frames);
    EXPECT_EQ(told.count(told.trace, line), 1u) << line;
    if (stall.total_bytes == kPlenty_bytes) {
      // The per-call bound, give or take what was on its way to the disk when it stalled.
      const auto past_frames = static_cast<double>((stall.held_s - stall.perCall_s) * 1000 / kFrame_ms);
      EXPECT_NEAR(static_cast<double>(lost.frames), past_frames, 16.0) << port;
    }
  }
  const std::size_t troubles = (stall.loses ? 1 : 0) + (stall.full ? 1 : 0);
  EXPECT_EQ(told.count(told.warnings, "perdendo áudio"), stall.loses ? 1u : 0u);
  EXPECT_EQ(told.count(told.warnings, "estão falhando em " + temp.path().string()), stall.full ? 1u : 0u);
  EXPECT_EQ(told.warnings.size(), troubles);
  // Good news is not an error.
  EXPECT_EQ(told.count(told.notices, "voltaram a funcionar em " + temp.path().string()), troubles > 0 ? 1u : 0u);
  if (stall.full)
    for (const char* port : {"porta 1", "porta 2"}) {
      EXPECT_EQ(told.count(told.trace, std::string(port) + ": a gravação não pôde ser escrita a partir de 00:00:0"),
                1u);
      EXPECT_EQ(told.count(told.trace, std::string(port) + ": a gravação voltou a ser escrita em 00:00:"), 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(Disks, RecordingStall,
                         ::testing::Values(Stall{"Stalled1s", 1, false, 4, kPlenty_bytes, false},
                                           Stall{"Stalled3s", 3, false, 4, kPlenty_bytes, false},
                                           Stall{"Stalled10s", 10, false, 4, kPlenty_bytes, true},
                                           Stall{"Stalled3sPastTheTotal", 3, false, 4, kTwoSeconds_bytes, true},
                                           Stall{"Full3s", 3, true, 4, kPlenty_bytes, false},
                                           Stall{"Full10s", 10, true, 4, kPlenty_bytes, true}),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
