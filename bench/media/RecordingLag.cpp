// SPDX-License-Identifier: BSD-3-Clause
#include "RecordingLag.h"

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace bench {

namespace {
constexpr std::int64_t kWavHeader_bytes = 44;   // the recorder's canonical header
constexpr std::int64_t kBytesPerFrame = 2 * 2;  // two channels of 16 bits
constexpr auto kLookEvery = std::chrono::milliseconds(2);
// The recordings' collecting thread and their disk thread.
constexpr const char* kWriterThreadNames[] = {"ktx-gravacao", "ktx-disco"};

// The thread's id, from its /proc/self/task folder.
pid_t tidOf(const std::filesystem::path& schedstat) {
  return static_cast<pid_t>(std::stol(schedstat.parent_path().filename().string()));
}

// The schedstat file of this process's thread by that name, or empty.
std::filesystem::path schedstatOf(const std::string& name) {
  std::error_code ignored;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ignored)) {
    std::string comm;
    std::getline(std::ifstream(task.path() / "comm"), comm);
    if (comm == name) return task.path() / "schedstat";
  }
  return {};
}
}  // namespace

RecordingLag::RecordingLag(board::driver::Board& board, int ports, int watched, bool sampleWriter) {
  const int every = std::max(1, ports / std::max(1, watched));
  for (int port = ports; port >= 1; port -= every)
    if (auto session = board.lines()->line(port).session()) watched_.push_back({session, board.recordingPath(port)});
  for (const char* name : kWriterThreadNames)
    if (auto file = schedstatOf(name); !file.empty()) writerSchedstats_.push_back(file);
  writerCpuAtStart_ns_ = writerCpuSoFar_ns();
  writerTicksAtStart_ = writerTicksSoFar();
  std::vector<pid_t> tids;
  for (const auto& file : writerSchedstats_) tids.push_back(tidOf(file));
  if (sampleWriter) sampler_ = std::make_unique<CpuModeSampler>(tids);
  thread_ = std::thread([this] { run(); });
}

RecordingLag::~RecordingLag() {
  stopping_.store(true);
  thread_.join();
}

std::int64_t RecordingLag::writerCpuSoFar_ns() const {
  if (writerSchedstats_.size() != std::size(kWriterThreadNames)) return -1;
  std::int64_t sum_ns = 0;
  for (const auto& file : writerSchedstats_) {
    std::int64_t onCpu_ns = -1;
    std::ifstream(file) >> onCpu_ns;
    if (onCpu_ns < 0) return -1;
    sum_ns += onCpu_ns;
  }
  return sum_ns;
}

RecordingLag::Ticks RecordingLag::writerTicksSoFar() const {
  Ticks sum;
  for (const auto& schedstat : writerSchedstats_) {
    std::ifstream statFile(schedstat.parent_path() / "stat");
    const std::string stat((std::istreambuf_iterator<char>(statFile)), {});
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    for (int i = 3; i <= 15 && fields >> field; ++i) {  // proc(5): utime is field 14, stime 15
      if (i == 14) sum.user += std::stoll(field);
      if (i == 15) sum.system += std::stoll(field);
    }
  }
  return sum;
}

double RecordingLag::writerKernelShare() const {
  if (writerSampled()) {
    std::lock_guard lock(samplerMutex_);
    sampler_->drain();
    return sampler_->kernelShare();
  }
  const Ticks now = writerTicksSoFar();
  const std::int64_t user = now.user - writerTicksAtStart_.user;
  const std::int64_t system = now.system - writerTicksAtStart_.system;
  if (user + system <= 0) return -1;
  return static_cast<double>(system) / static_cast<double>(user + system);
}

double RecordingLag::writerCpu_ms() const {
  const std::int64_t now_ns = writerCpuSoFar_ns();
  if (writerCpuAtStart_ns_ < 0 || now_ns < 0) return -1;
  return static_cast<double>(now_ns - writerCpuAtStart_ns_) / 1e6;
}

void RecordingLag::run() {
  while (!stopping_.load()) {
    for (const auto& w : watched_) {
      // The file first: audio sent in between can only make the lag look larger, never hide it.
      struct stat info {};
      if (::stat(w.file.c_str(), &info) != 0) continue;
      const auto sent = static_cast<std::int64_t>(w.session->framesSent()) * board::kFrame_samples;
      const std::int64_t written = std::max<std::int64_t>(0, info.st_size - kWavHeader_bytes) / kBytesPerFrame;
      const std::int64_t lag = sent - written;
      if (lag > worst_samples_.load()) worst_samples_.store(lag);
    }
    if (writerSampled()) {
      std::lock_guard lock(samplerMutex_);
      sampler_->drain();
    }
    std::this_thread::sleep_for(kLookEvery);
  }
}

}  // namespace bench
