// SPDX-License-Identifier: BSD-3-Clause
#include "audioio/CallRecorder.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <utility>

#include "system/CheckedOpen.h"
#include "system/SystemErrors.h"

namespace board::audioio {
namespace {

namespace fs = std::filesystem;

constexpr mode_t kFolderMode = 0700;  // call audio is private
constexpr mode_t kFileMode = 0600;
constexpr int kMaxNameAttempts = 1000;
// Rewriting the header twice a second keeps a recording playable up to its last second if the
// program dies, the writer's own lag included.
constexpr std::size_t kHeaderUpdateEvery_samples = kSampleRate_hz * CallRecorder::kChannels / 2;
constexpr std::int64_t kFrame_bytes = CallRecorder::kChannels * sizeof(Sample);

std::string systemReason(int error) { return system::systemErrorText(error); }

void putLittleEndian32(unsigned char* out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<unsigned char>(value >> (8 * i));
}

// mkdir -p, giving the folders it makes mode 0700 and leaving existing ones as they are. On
// failure, the folder it could not make and why.
bool makeFolders(const fs::path& folder, fs::path& failed, int& cause) {
  fs::path partial;
  for (const fs::path& part : folder) {
    partial /= part;
    if (part.empty() || part == "/" || part == "." || part == "..") continue;
    if (::mkdir(partial.c_str(), kFolderMode) == 0) continue;
    cause = errno;
    struct stat info {};
    if (cause == EEXIST && ::stat(partial.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) continue;
    if (cause == EEXIST) cause = ENOTDIR;
    failed = partial;
    return false;
  }
  return true;
}

}  // namespace

bool CallRecorder::checkFolder(const fs::path& folder, std::string& error) {
  const std::string cannot = "não é possível gravar as chamadas em " + folder.string() + ": ";
  fs::path failed;
  int cause = 0;
  if (!makeFolders(folder, failed, cause)) {
    error = cannot + (failed == folder ? "" : "não foi possível criar " + failed.string() + ": ") + systemReason(cause);
    return false;
  }
  // An unnamed file leaves nothing behind; where the file system has none, a named one is removed.
  int probe = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, kFileMode);
  if (probe < 0 && (errno == EOPNOTSUPP || errno == EISDIR)) {
    std::string name = (folder / ".kantorix4-XXXXXX").string();
    probe = ::mkostemp(name.data(), O_CLOEXEC);
    if (probe >= 0) ::unlink(name.c_str());
  }
  if (probe < 0) {
    error = cannot + systemReason(errno);
    return false;
  }
  ::close(probe);
  return true;
}

void CallRecorder::SndfileCloser::operator()(sf_private_tag* file) const { sf_close(file); }

CallRecorder::~CallRecorder() { close(); }

CallRecorder::CallRecorder(CallRecorder&& other) noexcept
    : file_(std::move(other.file_)),
      descriptor_(std::exchange(other.descriptor_, -1)),
      path_(std::move(other.path_)),
      lastError_(std::move(other.lastError_)),
      writeFailed_(other.writeFailed_),
      samplesSinceHeaderUpdate_(other.samplesSinceHeaderUpdate_),
      framesWritten_(other.framesWritten_),
      dataOffset_(other.dataOffset_) {}

CallRecorder& CallRecorder::operator=(CallRecorder&& other) noexcept {
  if (this != &other) {
    close();
    file_ = std::move(other.file_);
    descriptor_ = std::exchange(other.descriptor_, -1);
    path_ = std::move(other.path_);
    lastError_ = std::move(other.lastError_);
    writeFailed_ = other.writeFailed_;
    samplesSinceHeaderUpdate_ = other.samplesSinceHeaderUpdate_;
    framesWritten_ = other.framesWritten_;
    dataOffset_ = other.dataOffset_;
  }
  return *this;
}

std::string CallRecorder::fileNameFor(int port, std::chrono::system_clock::time_point start, int attempt) {
  using namespace std::chrono;
  const std::time_t seconds = system_clock::to_time_t(start);
  std::tm local{};
  localtime_r(&seconds, &local);
  const auto millisecond = static_cast<int>(
      (duration_cast<milliseconds>(start.time_since_epoch()) % 1000 + milliseconds(1000)).count() % 1000);

  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  char millis[8];
  std::snprintf(millis, sizeof millis, "-%03d", millisecond);

  std::string name = "porta" + std::to_string(port) + "-" + stamp + millis;
  if (attempt > 1) name += "-" + std::to_string(attempt);
  return name + ".wav";
}

bool CallRecorder::open(const fs::path& folder, int port, std::chrono::system_clock::time_point start) {
  close();
  lastError_.clear();
  path_.clear();
  writeFailed_ = false;
  samplesSinceHeaderUpdate_ = 0;
  framesWritten_ = 0;
  dataOffset_ = 0;

  fs::path failed;
  int cause = 0;
  if (!makeFolders(folder, failed, cause)) {
    return fail("não foi possível criar a pasta " + failed.string() + ": " + systemReason(cause));
  }

  fs::path candidate;
  for (int attempt = 1; attempt <= kMaxNameAttempts && descriptor_ < 0; ++attempt) {
    candidate = folder / fileNameFor(port, start, attempt);
    system::CheckedFile created =
        system::openCheckedFile(candidate, {.flags = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, .createMode = kFileMode});
    if (!created && created.openError != EEXIST) {
      return fail("não foi possível criar o arquivo " + candidate.string() + ": " + created.problem);
    }
    descriptor_ = created.fd.release();
  }
  if (descriptor_ < 0) {
    return fail("não foi possível criar o arquivo de gravação em " + folder.string() + ": todos os nomes já existem");
  }

  SF_INFO format{};
  format.samplerate = kSampleRate_hz;
  format.channels = kChannels;
  format.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  // libsndfile does not own the descriptor, so it is closed exactly once, by us.
  file_.reset(sf_open_fd(descriptor_, SFM_WRITE, &format, SF_FALSE));
  if (!file_) {
    const std::string reason = system::systemErrorOf(sf_strerror(nullptr));
    releaseDescriptor();
    ::unlink(candidate.c_str());
    return fail("não foi possível gravar em " + candidate.string() + ": " + reason);
  }
  dataOffset_ = ::lseek(descriptor_, 0, SEEK_CUR);
  path_ = candidate;
  return true;
}

bool CallRecorder::write(std::span<const Sample> samples) {
  if (!file_ || writeFailed_) return false;
  if (samples.empty()) return true;
  errno = 0;
  const auto wanted = static_cast<sf_count_t>(samples.size());
  if (sf_write_short(file_.get(), samples.data(), wanted) != wanted) {
    writeFailed_ = true;
    const std::string reason = errno != 0 ? systemReason(errno) : system::systemErrorOf(sf_strerror(file_.get()));
    fail("não foi possível gravar em " + path_.string() + ": " + reason);
    closeCut();
    return false;
  }
  framesWritten_ += static_cast<std::int64_t>(samples.size() / kChannels);
  samplesSinceHeaderUpdate_ += samples.size();
  if (samplesSinceHeaderUpdate_ >= kHeaderUpdateEvery_samples) {
    sf_command(file_.get(), SFC_UPDATE_HEADER_NOW, nullptr, 0);
    samplesSinceHeaderUpdate_ = 0;
  }
  return true;
}

bool CallRecorder::close() {
  if (!file_) return true;
  bool ok = sf_close(file_.release()) == 0;
  if (!ok && lastError_.empty()) lastError_ = "não foi possível concluir a gravação " + path_.string();
  if (::close(descriptor_) != 0 && ok) {
    ok = false;
    lastError_ = "não foi possível concluir a gravação " + path_.string() + ": " + systemReason(errno);
  }
  descriptor_ = -1;
  return ok;
}

void CallRecorder::closeCut() {
  sf_close(file_.release());
  // What libsndfile counted may end inside a frame, or past what reached the disk: the file
  // keeps the whole frames written before the failure, and its header says so. (The file is
  // opened for reading too, to find its data chunk here.)
  const std::int64_t data_bytes = framesWritten_ * kFrame_bytes;
  unsigned char chunkName[4] = {};
  if (dataOffset_ >= 8 && ::pread(descriptor_, chunkName, 4, dataOffset_ - 8) == 4 &&
      std::equal(chunkName, chunkName + 4, "data") && ::ftruncate(descriptor_, dataOffset_ + data_bytes) == 0) {
    unsigned char size[4];
    putLittleEndian32(size, static_cast<std::uint32_t>(dataOffset_ + data_bytes - 8));
    bool ok = ::pwrite(descriptor_, size, 4, 4) == 4;
    putLittleEndian32(size, static_cast<std::uint32_t>(data_bytes));
    ok = ::pwrite(descriptor_, size, 4, dataOffset_ - 4) == 4 && ok;
    if (!ok) lastError_ += "; o cabeçalho do arquivo não pôde ser corrigido: " + systemReason(errno);
  }
  releaseDescriptor();
}

bool CallRecorder::fail(std::string text) {
  lastError_ = std::move(text);
  return false;
}

void CallRecorder::releaseDescriptor() {
  if (descriptor_ >= 0) ::close(descriptor_);
  descriptor_ = -1;
}

}  // namespace board::audioio
